// Mirror-back, BYOM, the annotation relay and reverse mouse control. Not built yet: the
// methods do nothing.
#include "session/ClientDealer.h"

void ClientDealer::RequestStartMirrorback(HWND) {}
void ClientDealer::RequestStopMirrorback() {}
void ClientDealer::RequestStartByom(int, int, int, int, int, int) {}
void ClientDealer::RequestStopByom() {}
void ClientDealer::ReleaseMirrorbackPlayer() {}
void ClientDealer::ResetMirrorbackState() {}

void ClientDealer::OnRequestStartMirrorBackSuccess(const char*) {}
void ClientDealer::OnRequestStartMirrorBackFailed(const char*, int) {}
void ClientDealer::OnRequestStopMirrorBackSuccess(const char*) {}
void ClientDealer::OnRequestStopMirrorBackFailed(const char*, int) {}
void ClientDealer::OnServerTouchBack(const char*, int, _KestroTouchEvent*) {}
void ClientDealer::OnReceivedVideoFrame(const char*, const unsigned char*, int, int) {}
void ClientDealer::OnReceivedVideoInfo(const char*, int, int, int) {}
void ClientDealer::OnReceivedAudioFrame(const char*, const unsigned char*, int, int) {}
void ClientDealer::OnReceivedAudioInfo(const char*, int, int, int) {}
void ClientDealer::OnConnectAnnotationReceiverSuccess() {}
void ClientDealer::OnConnectAnnotationReceiverFailed(int) {}
void ClientDealer::OnAnnotationTouchBeginSuccess() {}
void ClientDealer::OnAnnotationTouchBeginFailed(int) {}
void ClientDealer::OnReceiverPenWriteEventData(long, float, int, _KestroAnnotationPointData*) {}
void ClientDealer::OnReceivedPenEraserEventData(float, int, _KestroAnnotationPointData*) {}
void ClientDealer::OnStartAnnotationSuccess() {}
void ClientDealer::OnStartAnnotationFailed(int) {}
