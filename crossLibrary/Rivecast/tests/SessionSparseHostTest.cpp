// A host that fills only some slots: the session's state must not depend on which.
#include "ReceiverEmulator.h"
#include "ReceiverScripts.h"
#include "DiscoveryReceiver.h"
#include "Sandbox.h"

#include "Rivecast.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
using namespace kestro::emu;
using kestro::test::kSandboxAddressB;

namespace {

std::atomic<int> found{0};

bool Eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(SessionSparseHostTest, ConnectedBitAndTearDownWithoutSlotsZeroAndTwo)
{
    EngineCallbackTable table{};
    table.OnClientGetReceiverInfo = [](const char*, const char*, const char*) { ++found; };
    InitShareScreen(table, nullptr, 0, "Sparse PC");

    ReceiverEmulator emu;
    ControlReceiver receiver{emu.control()};
    DiscoveryReceiver discovery;
    ASSERT_TRUE(emu.ok() && discovery.ok());
    discovery.answer("Room", "1.0");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kSandboxAddressB));
        ASSERT_TRUE(Eventually([] { return GetClientStatus() == RIVECAST_STATUS_CONNECTED; }));
        ConnectedDeviceInfo info{};
        EXPECT_TRUE(GetConnectedDeviceName(&info));
        // The receiver ends it: the session is reset although the host does not listen.
        ASSERT_TRUE(emu.control().waitForConnections(size_t(round) + 1, 10s));
        receiver.closeConnection();
        ASSERT_TRUE(Eventually([] { return GetClientStatus() == 0; }));
    }
    EXPECT_EQ(found, 2);

    // A receiver asking for a password with no host to ask: the engine ends the connection.
    SetAuthenticationType(receiver, kPasswordAuthentication);
    ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kSandboxAddressB));
    ASSERT_TRUE(emu.control().waitForConnections(3, 10s));
    EXPECT_TRUE(receiver.waitForPeerClose(10s));
    EXPECT_EQ(GetClientStatus(), 0u);
}

} // namespace

namespace {

// Runs last: the process ends with the search running, which its exit must end and join.
TEST(SessionSparseHostTest, ExitWhileSearching)
{
    StartSearchDevices();
    StartSearchDevices();
    ASSERT_TRUE(Eventually([] { return GetClientStatus() == 0; }));
}

} // namespace
