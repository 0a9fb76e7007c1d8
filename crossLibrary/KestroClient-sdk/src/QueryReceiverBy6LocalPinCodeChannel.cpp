#include "QueryReceiverBy6LocalPinCodeChannel.h"

void QueryReceiverBy6LocalPinCodeChannel::queryReceiver(const char*)
{ }
