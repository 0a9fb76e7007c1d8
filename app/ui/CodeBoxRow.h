// One row of code boxes on the main window: labels filled one character at a time from the left,
// emptied from the right by Backspace, a blinking caret on the next box to fill, and the row's
// red frame and text when the code is wrong. The code itself lives in the presenter.
#pragma once

#include <QString>
#include <QVector>

class QLabel;
class QWidget;

class CodeBoxRow {
public:
    // boxes: right to left, so the last one is filled first.
    CodeBoxRow(QWidget* frame, QLabel* errorLabel, QVector<QLabel*> boxes);

    bool HasEmptyBox() const { return !emptyBoxes.isEmpty(); }
    // The next box shows the text.
    void Fill(const QString& text);
    // Backspace: the last filled box is emptied and becomes the next to fill.
    void EraseLast();
    // The caret picture on the next box, or nothing there.
    void ShowCaret(bool on);
    void ShowWrong(const QString& text);
    void ResetTip();

private:
    QWidget* frame;
    QLabel* errorLabel;
    QVector<QLabel*> emptyBoxes; // the next to fill last
    QVector<QLabel*> filledBoxes; // in typing order
};
