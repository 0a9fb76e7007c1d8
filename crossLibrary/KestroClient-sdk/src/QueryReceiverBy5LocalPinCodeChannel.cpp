#include "QueryReceiverBy5LocalPinCodeChannel.h"

void QueryReceiverBy5LocalPinCodeChannel::queryReceiver(const char*)
{ }
