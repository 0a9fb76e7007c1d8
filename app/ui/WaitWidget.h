// The one panel that tells the user the receiver has not yet allowed the share.
#pragma once

#include "AuthorizeWaitPanel.h"

#include <QWidget>

#include <functional>

class QMovie;

namespace Ui {
class WaitWidget;
}

class WaitWidget : public QWidget, public AuthorizeWaitPanel {
    Q_OBJECT
public:
    // Built with the first caller's parent; later arguments are ignored.
    static WaitWidget* instance(QWidget* parent);
    ~WaitWidget() override;

    void SetCancelCallback(std::function<void()> cancel) override;
    void ShowCentered() override;
    void StopAndHide() override;

    QMovie* Movie() const { return movie; }

private:
    explicit WaitWidget(QWidget* parent);
    void SetModal();
    void InitMovie();
    void ConnectSignals();
    void OnCancelClicked();

    Ui::WaitWidget* form;
    QMovie* movie = nullptr;
    std::function<void()> cancelCallback;
};
