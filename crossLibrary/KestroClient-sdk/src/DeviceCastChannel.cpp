#include "DeviceCastChannel.h"

void DeviceCastChannel::connect(const char*, int, const char*)
{ }
