#include "ClientAudioTcpChannel.h"

void ClientAudioTcpChannel::connect(const char*)
{ }

void ClientAudioTcpChannel::disconnect()
{ }

bool ClientAudioTcpChannel::sendAudioFrame(const char*, int, int)
{ return false; }

void ClientAudioTcpChannel::sendAudioInfo(int, int, int)
{ }
