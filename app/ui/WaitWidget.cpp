/*
 * Shows a modal waiting panel with an animation and a close button. One instance is shared through
 * a guarded pointer. Its constructor sets up the form, shadow, movie and button once, after which
 * callers alternate ShowCentered and StopAndHide. Closing the panel hides it before the cancel
 * callback runs.
 */
#include "WaitWidget.h"

#include <QPointer>

#include "WindowTranslucency.h"
#include "ui_WaitWidget.h"

#include <QGraphicsDropShadowEffect>
#include <QMovie>

namespace {
// Guarded: a panel that went with its parent window is built again for the next window.
QPointer<WaitWidget> g_waitWidget;
}

WaitWidget* WaitWidget::instance(QWidget* parent)
{
    if (!g_waitWidget)
        g_waitWidget = new WaitWidget(parent);
    return g_waitWidget;
}

WaitWidget::WaitWidget(QWidget* parent)
    : QWidget(parent)
    , form(new Ui::WaitWidget)
{
    form->setupUi(this);
    SetModal();
    kestro::ui::SetTranslucentWhenComposited({this});
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    auto* shadow = new QGraphicsDropShadowEffect(form->bgWidget);
    shadow->setColor(Qt::black);
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(12);
    form->bgWidget->setGraphicsEffect(shadow);
    form->bgLayout->setMargin(8);
    InitMovie();
    ConnectSignals();
}

WaitWidget::~WaitWidget()
{
    delete form;
}

void WaitWidget::SetModal()
{
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_ShowModal);
}

void WaitWidget::InitMovie()
{
    if (movie)
        return;
    movie = new QMovie(":/Resource/image/Wait for animation.gif", QByteArray(), this);
    form->gitLabel->setMovie(movie);
    movie->setScaledSize(form->gitLabel->size());
}

void WaitWidget::ConnectSignals()
{
    connect(form->closeButton, &QPushButton::clicked, this, &WaitWidget::OnCancelClicked);
}

void WaitWidget::SetCancelCallback(std::function<void()> cancel)
{
    // The first non-empty callback stays for the panel's life; later ones are dropped.
    if (!cancelCallback)
        cancelCallback = std::move(cancel);
}

void WaitWidget::ShowCentered()
{
    if (movie)
        movie->start();
    // Replaces the constructor's flags and hides a visible panel, as Qt does on a flag change, so
    // show() has to come after it.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->geometry();
        // An owner at x 100, 800 wide, and a panel 200 wide give 100 + 400 - 100 = 400.
        move(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
    }
    show();
}

void WaitWidget::StopAndHide()
{
    if (movie)
        movie->stop();
    hide();
}

void WaitWidget::OnCancelClicked()
{
    StopAndHide();
    if (cancelCallback)
        cancelCallback();
}
