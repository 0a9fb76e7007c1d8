// The mirror-back window: the receiver's screen drawn by the engine into a native child view,
// a refresh request after resizing, and mouse input sent back to the receiver as touches.
#pragma once

#include "MainwindowPresenter.h"

#include <QMainWindow>
#include <QWidget>

#include <functional>

class QTimer;

// The engine calls the window makes; swappable so a test can observe them where the engine
// has no mirror-back yet.
struct MirrorbackEngineCalls {
    std::function<void()> refresh;
    std::function<void(int x, int y, int width, int height, int type, int count)> touch;
};
MirrorbackEngineCalls& MirrorbackEngine();

enum MirrorbackTouchType { kTouchDown = 0, kTouchMove = 1, kTouchUp = 2 };

class MirrorBackQWidget : public QWidget {
    Q_OBJECT
public:
    explicit MirrorBackQWidget(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // The engine paints this window once mirror-back runs; Qt must not paint over it.
    QPaintEngine* paintEngine() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Send(QMouseEvent* event, int type);

    bool pressed = false;
};

class MirrorBackQTWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MirrorBackQTWindow(QWidget* parent = nullptr);

    void setChildWidget(MirrorBackQWidget* view);
    void setCloseCallback(std::function<void()> callback) { closeCallback = std::move(callback); }
    WId childWinId();
    void StartRefreshTimer();
    void StopRefreshTimer();
    // Called once the engine has let go of the view: from then on the engine no longer paints.
    void SetEngineDrawing(bool drawing);

    MirrorBackQWidget* view() const { return childView; }
    bool refreshPending() const { return refreshTimer != nullptr; }

    // Builds the window as the presenter opens it (title, icon, modality, geometry, red view).
    static MainwindowPresenter::MirrorbackWindow Create(std::function<void()> onClose);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnRefreshTimeout();
    void Send(int type);

    QTimer* refreshTimer = nullptr;
    MirrorBackQWidget* childView = nullptr;
    bool pressed = false;
    std::function<void()> closeCallback;
};
