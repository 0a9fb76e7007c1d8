// Idle until its channel is built.
#pragma once

#include "KestroChannelCallbacks.h"

class ClientControlChannel {
public:
    void connect(const char* localIp, const char* remoteIp);
    void disconnect();
    void updateActiveTime();
    void startShareScreen();
    void stopShareScreen();
    void updateResolution(int width, int height);
    void updateDeviceName(const char* name);
    void requestAuthenticate(const char* password);
    void requestAuthenticatePinCode(const char* pin);
    void requestCancelAuthorizeWaiting();
    void startMirrorBack();
    void stopMirrorBack();
    void startMirrorBackAudio();
    void stopMirrorBackAudio();
    void requestRefreshMirrorBackScreen();
    void restartMirrorBackEncoder();
    void startByom(int a, int b, int c, int d, int e, int f);
    void stopByom();
    void sendKeyCode(int code);
    void requestLongPress();
    void startAnnotation();
    void stopAnnotation();
    void requestClearAllAnnotation();
    void setClientControlChannelCallback(ClientControlChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_log = log; }

private:
    ClientControlChannelCallback* m_callback = nullptr;
    LogCallback* m_log = nullptr;
};
