// The protocol record's 47 slots: C functions that hand each event to the current session.
#pragma once

#include "KestroClient-sdk.h"

// Points every slot at a function that does nothing, then puts the handlers in.
void InstallSessionHandlers(_KestroClientParameter& record);
