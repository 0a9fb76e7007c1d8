#include "QueryReceiverChannel.h"

void QueryReceiverChannel::startQuery()
{ }

void QueryReceiverChannel::stopQuery()
{ }
