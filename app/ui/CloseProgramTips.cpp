/*
 * Asks whether closing means exit or hide, and reports the answer through exitOrHideSig. The
 * globals g_exitOnClose and g_showCloseTips hold the choices; the check boxes only mirror them.
 * Emitting ShowCloseTips either opens the dialog modally or, when the prompt is switched off,
 * reports the stored choice at once. A click on a check box changes a global, then ChoiceChanged
 * redraws the boxes, emits ChangeStatus and has the record written.
 */
#include "CloseProgramTips.h"

#include "AppGlobals.h"
#include "DebugLog.h"
#include "ProgramStatusRecord.h"
#include "WindowTranslucency.h"
#include "ui_CloseProgramTips.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QScreen>

CloseProgramTips::CloseProgramTips(QWidget* parent)
    : QDialog(parent)
    , form(new Ui::CloseProgramTips)
{
    form->setupUi(this);
    RefreshCheckStates();
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    kestro::ui::SetTranslucentWhenComposited({this});
    auto* shadow = new QGraphicsDropShadowEffect(form->widget);
    shadow->setOffset(0, 0);
    shadow->setColor(Qt::black);
    shadow->setBlurRadius(8);
    form->widget->setGraphicsEffect(shadow);
    form->verticalLayout->setMargin(5);
    ConnectSignals();
    // Must follow setupUi, which creates the children, and run only once: it multiplies the
    // current geometry, so a second call would enlarge everything again.
    ScaleByDpi();
    setWindowTitle(QStringLiteral("Tips"));
}

CloseProgramTips::~CloseProgramTips()
{
    delete form;
}

void CloseProgramTips::UpdateStatus()
{
    // Only redraws from the globals. It emits and stores nothing, so it can answer another
    // object's ChangeStatus without starting a loop.
    RefreshCheckStates();
}

void CloseProgramTips::RefreshCheckStates()
{
    // setChecked does not emit clicked, so refreshing from inside a click handler does not call
    // the handlers again.
    form->exitCheckbox->setChecked(g_exitOnClose);
    form->hideProgramCheckbox->setChecked(!g_exitOnClose);
    form->noLongerTip->setChecked(!g_showCloseTips);
}

void CloseProgramTips::ConnectSignals()
{
    connect(form->closeTip, &QToolButton::clicked, this, &CloseProgramTips::OnCloseTipClicked);
    connect(form->sureButton, &QPushButton::clicked, this, &CloseProgramTips::OnSureClicked);
    connect(form->hideProgramCheckbox, &QCheckBox::clicked, this, &CloseProgramTips::OnHideChosen);
    connect(form->exitCheckbox, &QCheckBox::clicked, this, &CloseProgramTips::OnExitChosen);
    connect(form->noLongerTip, &QCheckBox::clicked, this, &CloseProgramTips::OnNoLongerTipToggled);
    // The direct connection makes the emit a plain call: when the prompt is shown, the emitter
    // continues only after the dialog has ended.
    connect(this, &CloseProgramTips::ShowCloseTips, this, &CloseProgramTips::OnShowCloseTips, Qt::DirectConnection);
}

void CloseProgramTips::OnCloseTipClicked()
{
    // Closes without emitting exitOrHideSig, so nothing is exited or hidden; choices already
    // clicked stay stored.
    close();
}

void CloseProgramTips::OnSureClicked()
{
    // Hidden first, so the prompt is off the screen while the connected slots act on the choice.
    hide();
    emit exitOrHideSig(g_exitOnClose);
    close();
}

void CloseProgramTips::OnHideChosen()
{
    // Assigned, not toggled: clicking the box that is already checked unchecks it, and the refresh
    // in ChoiceChanged checks it again, so one of the two is always set.
    g_exitOnClose = false;
    ChoiceChanged();
}

void CloseProgramTips::OnExitChosen()
{
    g_exitOnClose = true;
    ChoiceChanged();
}

void CloseProgramTips::OnNoLongerTipToggled()
{
    g_showCloseTips = !g_showCloseTips;
    ChoiceChanged();
}

void CloseProgramTips::ChoiceChanged()
{
    RefreshCheckStates();
    emit ChangeStatus();
    // Without a record the choice still holds in the globals for this run.
    if (g_statusRecord)
        g_statusRecord->WriteStatusFlags();
}

void CloseProgramTips::OnShowCloseTips()
{
    DebugLog(QStringLiteral("Show CloseTip Window"));
    RefreshCheckStates();
    if (g_showCloseTips)
        exec();
    else
        emit exitOrHideSig(g_exitOnClose);
}

void CloseProgramTips::ScaleByDpi()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    // 96 dpi counts as factor 1. At 144 dpi the factor is 1.5, and a child 45 wide becomes 67, the
    // fraction being cut off.
    const double factor = screens.first()->logicalDotsPerInch() / 96.0;
    ScaleChildGeometry(this, factor);
    resize(static_cast<int>(width() * factor), static_cast<int>(height() * factor));
}

void CloseProgramTips::ScaleChildGeometry(QObject* object, double factor)
{
    // Child geometry is relative to the parent, so each level is scaled once by the same factor.
    // Layouts and effects are children too, but are not widgets and are skipped.
    for (QObject* child : object->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        const QRect g = widget->geometry();
        widget->setGeometry(static_cast<int>(g.x() * factor), static_cast<int>(g.y() * factor),
                            static_cast<int>(g.width() * factor), static_cast<int>(g.height() * factor));
        ScaleChildGeometry(widget, factor);
    }
}
