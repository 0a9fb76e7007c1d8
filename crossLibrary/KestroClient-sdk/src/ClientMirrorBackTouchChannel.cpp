#include "ClientMirrorBackTouchChannel.h"

void ClientMirrorBackTouchChannel::connect(const char*)
{ }

void ClientMirrorBackTouchChannel::disconnect()
{ }

bool ClientMirrorBackTouchChannel::isConnected() const
{ return false; }

void ClientMirrorBackTouchChannel::touchMirrirBack(int, int, int, int, int, const _KestroTouchEvent*)
{ }
