/*
 * Moves labels between two lists that act as stacks: Fill takes the last empty box and appends it
 * to the filled ones, and EraseLast moves it back. The last empty box is therefore the next to
 * fill and the one that carries the caret.
 */
#include "CodeBoxRow.h"

#include <QLabel>
#include <QPixmap>

namespace {

constexpr char kNormalCodeFrame[] = " border:1px solid #1677FF;border-radius:8px";
constexpr char kWrongCodeFrame[] = " border:1px solid rgba(255, 22, 70, 1);border-radius:8px";

} // namespace

CodeBoxRow::CodeBoxRow(QWidget* frame, QLabel* errorLabel, QVector<QLabel*> boxes)
    : frame(frame)
    , errorLabel(errorLabel)
    , emptyBoxes(std::move(boxes))
{
    frame->setStyleSheet(QString::fromLatin1(kNormalCodeFrame));
    errorLabel->setStyleSheet(QStringLiteral("color:red;background-color:rgba(255,255,255,0)"));
}

void CodeBoxRow::Fill(const QString& text)
{
    // With a full row further text is dropped.
    if (emptyBoxes.isEmpty())
        return;
    QLabel* box = emptyBoxes.takeLast();
    box->setText(text);
    filledBoxes.append(box);
}

void CodeBoxRow::EraseLast()
{
    if (filledBoxes.isEmpty())
        return;
    // Editing a wrong code removes the red frame and message. On an empty row the early return
    // leaves them in place.
    ResetTip();
    filledBoxes.last()->setText(QString());
    // The box that showed the caret shows it no longer.
    if (!emptyBoxes.isEmpty())
        emptyBoxes.last()->clear();
    // Comes after the caret is cleared, because from here on the erased box is the last empty one.
    emptyBoxes.append(filledBoxes.takeLast());
}

void CodeBoxRow::ShowCaret(bool on)
{
    if (emptyBoxes.isEmpty())
        return;
    // A label shows either text or a picture, so a later Fill replaces the caret by itself.
    if (on)
        emptyBoxes.last()->setPixmap(QPixmap(QStringLiteral(":/Resource/image/page1/flash.png")));
    else
        emptyBoxes.last()->clear();
}

void CodeBoxRow::ShowWrong(const QString& text)
{
    errorLabel->setText(text);
    frame->setStyleSheet(QString::fromLatin1(kWrongCodeFrame));
}

void CodeBoxRow::ResetTip()
{
    frame->setStyleSheet(QString::fromLatin1(kNormalCodeFrame));
    errorLabel->clear();
}
