// The host's engine table for the hardware path tests, kept apart from the engine's own RECT.
#include "EngineCallbacks.h"

void InstallResetSlot(void (*slot)(int status))
{
    EngineCallbackTable table{};
    table.OnUIRequestResetScreenCapture = slot;
    StoreEngineCallbackTable(table);
}
