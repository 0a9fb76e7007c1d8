// The system sound while sharing. Not built yet: the methods do nothing.
#include "session/ClientDealer.h"

void ClientDealer::RegisterAudioSender() {}
void ClientDealer::EnableAudio(bool) {}
void ClientDealer::StartAudio() {}
void ClientDealer::StopAudio() {}
void ClientDealer::SendAudioInfo() {}
