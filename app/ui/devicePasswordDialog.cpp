/*
 * Asks for a numeric password and reports the outcome through signals instead of checking it here.
 * OK emits the entered text and leaves the dialog open; emitting sigPasswordErrorTips on the
 * dialog then brings up the warning, which the next edit hides. Cancel and a bare Escape share one
 * path that emits sigCancelConnect and closes the dialog.
 */
#include "devicePasswordDialog.h"

#include "ui_devicePasswordDialog.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegExpValidator>

#include <cmath>

devicePasswordDialog::devicePasswordDialog(QWidget* parent)
    : QDialog(parent)
    , form(new Ui::devicePasswordDialog)
{
    form->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setStyleSheet("background-color:rgb(255, 255, 255)");
    // The star also accepts an empty field, so sigTryConnect can carry an empty string.
    form->lineEdit->setValidator(new QRegExpValidator(QRegExp("[0-9]*", Qt::CaseSensitive), this));
    // A password is never shown in the clear.
    form->lineEdit->setEchoMode(QLineEdit::Password);
    SetWarningVisible(false);
    form->OK_pushButton->setFocus();
    connect(form->lineEdit, &QLineEdit::textChanged, this, &devicePasswordDialog::OnPasswordEdited);
    // The dialog listens to its own signal, which lets outside code raise the warning by emitting
    // it. With a direct connection the warning is up when the emit returns.
    connect(this, &devicePasswordDialog::sigPasswordErrorTips, this, &devicePasswordDialog::OnPasswordErrorTips,
            Qt::DirectConnection);
}

devicePasswordDialog::~devicePasswordDialog()
{
    delete form;
}

void devicePasswordDialog::SetTitleText(const QString& text)
{
    form->label->setText(text);
}

void devicePasswordDialog::PrepareShow()
{
    // The last attempt is not kept between showings.
    form->lineEdit->clear();
    SetWarningVisible(false);
    form->OK_pushButton->setFocus();
}

// The slot name has to match the button's object name: setupUi connects such slots by name, so
// renaming either one breaks the click without a compile error.
void devicePasswordDialog::on_OK_pushButton_clicked()
{
    emit sigTryConnect(form->lineEdit->text());
}

void devicePasswordDialog::on_cancel_pushButton_clicked()
{
    SetWarningVisible(false);
    emit sigCancelConnect();
    // Closes with the Accepted result even though the user cancelled, so the value returned by
    // exec() does not tell the two apart; sigCancelConnect does.
    QDialog::accept();
}

void devicePasswordDialog::OnPasswordErrorTips()
{
    SetWarningVisible(true);
}

void devicePasswordDialog::OnPasswordEdited()
{
    SetWarningVisible(false);
}

void devicePasswordDialog::SetWarningVisible(bool visible)
{
    form->warnningLabel->setVisible(visible);
    form->logo_label->setVisible(visible);
}

void devicePasswordDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape must withdraw the request like Cancel: a plain rejection would leave the
    // connection or share request waiting with no prompt.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        on_cancel_pushButton_clicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

void devicePasswordDialog::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
}

void devicePasswordDialog::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    QPainterPath card;
    card.setFillRule(Qt::OddEvenFill);
    // Leaves a 10 pixel margin on each side, which the frames below fill as a soft shadow.
    card.addRect(10, 10, w - 20, h - 20);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillPath(card, QBrush(Qt::white));

    QColor color(Qt::black);
    for (int i = 10; i >= 1; --i) {
        QPainterPath frame;
        frame.setFillRule(Qt::OddEvenFill);
        frame.addRect(i, i, w - 2 * i, h - 2 * i);
        // Fades outwards: i = 10 gives alpha 150, i = 9 gives 100, i = 6 gives 150 - 50 * 2 = 50,
        // and i = 1 gives 150 - 50 * 3 = 0. More steps would push the alpha below zero.
        color.setAlpha(static_cast<int>(150 - 50 * std::sqrt(10.0 - i)));
        painter.setPen(color);
        painter.drawPath(frame);
    }
}
