// The receiver search through the engine's C interface: discovery replies reach the host, and a
// change of the PC's IPv4 addresses restarts discovery and is reported.
#include "SessionHost.h"

#include "DiscoveryReceiver.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using kestro::emu::DiscoveryDatagram;
using kestro::emu::DiscoveryReceiver;
using kestro::test::kSandboxAddressA;
using kestro::test::kSandboxAddressB;
using session_test::Host;
using session_test::HostEvent;

namespace {

using Addresses = std::set<std::string>;

// Reads addedCount entries but stops at ten whatever the count says. Returning a set makes
// comparisons independent of the order in which the adapters were listed.
Addresses Added(const HostEvent& e)
{
    Addresses out;
    for (int i = 0; i < e.changes.addedCount && i < 10; ++i)
        out.insert(e.changes.added[i]);
    return out;
}

Addresses Removed(const HostEvent& e)
{
    Addresses out;
    for (int i = 0; i < e.changes.removedCount && i < 10; ++i)
        out.insert(e.changes.removed[i]);
    return out;
}

// True only for exit status zero. The commands below are chained with &&, so one failing step
// fails the whole call.
bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Both texts are compared with whole log lines, so they must match the engine's wording exactly.
constexpr const char* kRestartLine = "ReStart : Stop Search Devices";
constexpr const char* kThreadEndLine = "Out Search Devices";

// The engine is started once for the suite and keeps running between tests, while the discovery
// receiver is new for each one. Isolation therefore rests on SetUp clearing the recorder and
// TearDown ending the search thread.
class SessionSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session_test::StartEngine(nullptr, 0, "Search PC"); }

    void SetUp() override
    {
        ASSERT_TRUE(discovery.ok());
        discovery.answer("Room 9", "4.0");
        Host().clear();
    }

    void TearDown() override
    {
        // Counted before the stop so that the wait is for a new line: with one end already logged
        // it waits for the second. If none comes, the wait runs out after 10 s without failing the
        // test.
        const size_t ends = Host().logCount(kThreadEndLine);
        StopSearchDevices();
        Host().waitLog(kThreadEndLine, ends + 1, 10s);
    }

    // Waits for the next address report and returns it.
    HostEvent NextChange()
    {
        // Slot 16 is kLocalIpSlot. Only reports arriving after this count are considered, and the
        // first of them is returned even if more have followed. On a timeout the caller gets a
        // default event with slot -1 and no addresses.
        const size_t before = Host().count(16);
        EXPECT_TRUE(Host().waitCount(16, before + 1));
        const auto reports = Host().of(16);
        return reports.size() > before ? reports[before] : HostEvent{};
    }

    // Looks only at datagrams from index `after` on. The first wait needs any new datagram within
    // 15 s, then the scan has another 15 s to find the destination, so a failure can take about 30
    // s.
    bool WaitForDatagramTo(const std::string& destination, size_t after)
    {
        return discovery.waitForDatagrams(after + 1, 15s) && [&] {
            const auto deadline = std::chrono::steady_clock::now() + 15s;
            while (std::chrono::steady_clock::now() < deadline) {
                const auto all = discovery.datagrams();
                for (size_t i = after; i < all.size(); ++i)
                    if (all[i].destination == destination)
                        return true;
                // Sleeps until one more datagram than was just scanned, at most 200 ms, so the
                // deadline is still checked when nothing arrives.
                discovery.waitForDatagrams(all.size() + 1, 200ms);
            }
            return false;
        }();
    }

    DiscoveryReceiver discovery;
};

TEST_F(SessionSearchTest, ReceiversAppearAndAddressChangesRestartDiscovery)
{
    StartSearchDevices();
    // The first pass reports every address as added and restarts discovery once.
    const HostEvent first = NextChange();
    EXPECT_EQ(Added(first), (Addresses{kSandboxAddressA, kSandboxAddressB}));
    EXPECT_TRUE(Removed(first).empty());
    EXPECT_NE(first.thread, std::this_thread::get_id());
    // The restart line is already there when the report arrives, so the engine restarts discovery
    // first and reports afterwards.
    EXPECT_EQ(Host().logCount(kRestartLine), 1u);

    // Slot 13 is kFoundDeviceSlot, whose texts hold the version first and then the name.
    ASSERT_TRUE(Host().waitCount(13, 1));
    const HostEvent found = Host().of(13)[0];
    EXPECT_EQ(found.ip, std::optional<std::string>(kSandboxAddressB));
    EXPECT_EQ(found.texts, (std::vector<std::string>{"4.0", "Room 9"}));

    // A new network: reported, and discovery now broadcasts on it.
    ASSERT_TRUE(Shell("ip link add kx0 type veth peer name kx1 && ip addr add 10.214.0.1/24 dev kx0 && "
                    "ip link set kx1 up && ip link set kx0 up"));
    const size_t sent = discovery.datagrams().size();
    const HostEvent added = NextChange();
    EXPECT_EQ(Added(added), (Addresses{"10.214.0.1"}));
    EXPECT_TRUE(Removed(added).empty());
    EXPECT_EQ(Host().logCount(kRestartLine), 2u);
    EXPECT_TRUE(WaitForDatagramTo("10.214.0.255", sent));

    ASSERT_TRUE(Shell("ip link del kx0"));
    const HostEvent removed = NextChange();
    EXPECT_TRUE(Added(removed).empty());
    EXPECT_EQ(Removed(removed), (Addresses{"10.214.0.1"}));
    EXPECT_EQ(Host().logCount(kRestartLine), 3u);
}

TEST_F(SessionSearchTest, AStopDuringTheRestartStaysStopped)
{
    StartSearchDevices();
    // The first pass always restarts discovery: stop while it pauses.
    ASSERT_TRUE(Host().waitLog(kRestartLine, 1));
    StopSearchDevices();
    ASSERT_TRUE(Host().waitLog(kThreadEndLine, 1, 10s));
    // The report follows the restart pause, so a stop during the pause must leave no report at
    // all.
    EXPECT_EQ(Host().count(16), 0u);
    // Nothing is sent any more (discovery sends a round every few hundred milliseconds).
    discovery.waitForDatagrams(1000000, 300ms);
    // The wait above asks for a count that will not be reached, so it just lets 300 ms pass and
    // datagrams still under way are included in this number.
    const size_t sent = discovery.datagrams().size();
    EXPECT_FALSE(discovery.waitForDatagrams(sent + 1, 1500ms));
}

TEST_F(SessionSearchTest, ASecondStartEndsTheFirstSearchThread)
{
    StartSearchDevices();
    ASSERT_TRUE(Host().waitCount(16, 1));
    StartSearchDevices();
    const auto logs = Host().logs();
    // The first thread ended inside the second start, before it finished.
    const auto end = std::find(logs.begin(), logs.end(), kThreadEndLine);
    ASSERT_NE(end, logs.end());
    // Searching from the position of the end line proves the order: the finish line has to come
    // after it.
    EXPECT_NE(std::find(end, logs.end(), "Finish Search Devices"), logs.end());
    // The new thread reports the addresses afresh.
    const HostEvent again = NextChange();
    EXPECT_EQ(Added(again), (Addresses{kSandboxAddressA, kSandboxAddressB}));
}

TEST_F(SessionSearchTest, TheLastAdapterGoingAwayIsReported)
{
    StartSearchDevices();
    ASSERT_TRUE(Host().waitCount(16, 1));
    // Both links go down in one command, and the single report that follows must name both
    // addresses.
    ASSERT_TRUE(Shell("ip link set kv0 down && ip link set kv1 down"));
    const HostEvent gone = NextChange();
    EXPECT_EQ(Removed(gone), (Addresses{kSandboxAddressA, kSandboxAddressB}));
    // Linux keeps IPv4 addresses on a link that is down, so raising the links brings the same two
    // back, for this check and for later tests.
    ASSERT_TRUE(Shell("ip link set kv0 up && ip link set kv1 up"));
    const HostEvent back = NextChange();
    EXPECT_EQ(Added(back), (Addresses{kSandboxAddressA, kSandboxAddressB}));
}

} // namespace
