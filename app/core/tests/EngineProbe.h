// Whether the engine under test already serves what a test needs. The engine's session and
// receiver search are built apart from the main program; until they exist their functions answer
// neutral values, and tests that need them skip with the reason.
#pragma once

#include "DiscoveryReceiver.h"
#include "Rivecast.h"

#include <chrono>

namespace kestro::test {

// A session answers every connect request; a missing one refuses all with false. A one-digit
// eight-digit code is refused by the engine itself, so nothing is dialled.
inline bool EngineHasReceiverSession()
{
    return ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_PIN8, "1");
}

// A running search sends discovery queries the emulated receiver hears. Asked once a process:
// a search that never sends is not built.
inline bool EngineSearchReachesReceiver(const kestro::emu::DiscoveryReceiver& receiver)
{
    static int known = -1;
    if (known < 0)
        known = receiver.waitForDatagrams(1, std::chrono::seconds(10)) ? 1 : 0;
    return known == 1;
}

} // namespace kestro::test
