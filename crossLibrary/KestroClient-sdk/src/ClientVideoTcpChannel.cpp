#include "ClientVideoTcpChannel.h"

void ClientVideoTcpChannel::connect(const char*)
{ }

void ClientVideoTcpChannel::disconnect()
{ }

bool ClientVideoTcpChannel::sendVideoFrame(const char*, int, int)
{ return false; }

void ClientVideoTcpChannel::sendVideoInfo(int)
{ }
