#include "ClientControlChannel.h"

void ClientControlChannel::connect(const char*, const char*)
{ }

void ClientControlChannel::disconnect()
{ }

void ClientControlChannel::updateActiveTime()
{ }

void ClientControlChannel::startShareScreen()
{ }

void ClientControlChannel::stopShareScreen()
{ }

void ClientControlChannel::updateResolution(int, int)
{ }

void ClientControlChannel::updateDeviceName(const char*)
{ }

void ClientControlChannel::requestAuthenticate(const char*)
{ }

void ClientControlChannel::requestAuthenticatePinCode(const char*)
{ }

void ClientControlChannel::requestCancelAuthorizeWaiting()
{ }

void ClientControlChannel::startMirrorBack()
{ }

void ClientControlChannel::stopMirrorBack()
{ }

void ClientControlChannel::startMirrorBackAudio()
{ }

void ClientControlChannel::stopMirrorBackAudio()
{ }

void ClientControlChannel::requestRefreshMirrorBackScreen()
{ }

void ClientControlChannel::restartMirrorBackEncoder()
{ }

void ClientControlChannel::startByom(int, int, int, int, int, int)
{ }

void ClientControlChannel::stopByom()
{ }

void ClientControlChannel::sendKeyCode(int)
{ }

void ClientControlChannel::requestLongPress()
{ }

void ClientControlChannel::startAnnotation()
{ }

void ClientControlChannel::stopAnnotation()
{ }

void ClientControlChannel::requestClearAllAnnotation()
{ }
