#include "ClientTouchChannel.h"

void ClientTouchChannel::connect(const char*)
{ }

void ClientTouchChannel::disconnect()
{ }
