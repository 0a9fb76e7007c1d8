// The modal prompt for a receiver's password: digits only, reported through signals.
#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class devicePasswordDialog;
}

class devicePasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit devicePasswordDialog(QWidget* parent = nullptr);
    ~devicePasswordDialog() override;

    void SetTitleText(const QString& text);
    // Before every exec(): the warning hidden and the field emptied.
    void PrepareShow();

signals:
    void sigTryConnect(QString password);
    void sigCancelConnect();
    void sigPasswordErrorTips();

private slots:
    void on_cancel_pushButton_clicked();
    void on_OK_pushButton_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnPasswordErrorTips();
    void OnPasswordEdited();
    void SetWarningVisible(bool visible);

    Ui::devicePasswordDialog* form;
};
