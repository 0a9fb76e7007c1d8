#include "QueryReceiverBy8DigitsPinCodeChannel.h"

void QueryReceiverBy8DigitsPinCodeChannel::queryReceiver(const char*)
{ }
