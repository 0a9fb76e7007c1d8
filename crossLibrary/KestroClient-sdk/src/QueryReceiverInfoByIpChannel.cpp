#include "QueryReceiverInfoByIpChannel.h"

void QueryReceiverInfoByIpChannel::queryReceiverInfo(const char*)
{ }
