// LAN discovery against the emulated receiver on the sandbox's veth pair.
#include "DiscoveryReceiver.h"
#include "KestroClient-sdk.h"
#include "KestroConfig.h"
#include "QueryReceiverChannel.h"
#include "net/NetworkAdapters.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using kestro::emu::DiscoveryDatagram;
using kestro::emu::DiscoveryReceiver;

namespace {

// Owns copies of the callback's strings, so a record stays readable after the callback returns and
// its pointers are gone. Records are filled by position, so the field order ip, name, version,
// local must match each braced list.
struct Found {
    std::string ip, name, version, local;
};

// Collects replies reported on other threads while the test thread waits. m_found is touched only
// under m_lock, and m_changed wakes waiters when it grows.
class FoundRecorder : public QueryReceiverChannelCallback {
public:
    void onFoundOnReceiver(const char* ip, const char* name, const char* version, const char* local) override
    {
        add({ ip, name, version, local });
    }

    void add(Found found)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_found.push_back(std::move(found));
        m_changed.notify_all();
    }

    // Returns true once at least count replies are recorded, false on timeout. The predicate is
    // tested before sleeping, so replies that arrived before the call count too.
    bool waitFor(size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_found.size() >= count; });
    }

    // Returns a copy, so a test can walk the list without the lock while further replies may still
    // be added.
    std::vector<Found> found()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_found;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Found> m_found;
};

// Datagrams to expect in one round: five to each adapter's broadcast address.
std::map<std::string, size_t> OneRound()
{
    std::map<std::string, size_t> round;
    for (const auto& adapter : kestro::platform::ListNetworkAdapters())
        round[adapter.broadcast] += 5;
    return round;
}

size_t Total(const std::map<std::string, size_t>& round)
{
    size_t total = 0;
    for (const auto& [address, count] : round)
        total += count;
    return total;
}

// Sets the process-wide SDK type for one scope. The destructor also runs when an ASSERT leaves the
// test early, and it puts back 1, not the value found before. Declare it before the channel, so
// that the channel is destroyed first.
class SdkType {
public:
    explicit SdkType(int type) { KestroConfig::GetInstance().clientSdkType(type); }
    ~SdkType() { KestroConfig::GetInstance().clientSdkType(1); }
};

} // namespace

TEST(Discovery, FiveQueriesToEveryAdapterBroadcastEachRound)
{
    DiscoveryReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    const auto round = OneRound();
    const size_t perRound = Total(round);
    // A perRound of zero would make the waits and loops below pass without checking anything.
    ASSERT_GE(perRound, 10u) << "the sandbox has two adapters";

    QueryReceiverChannel channel;
    channel.startQuery();
    channel.startQuery(); // ignored: one run, one socket
    ASSERT_TRUE(receiver.waitForDatagrams(3 * perRound, 20s));
    channel.stopQuery();

    // The snapshot can hold more than three rounds, since sending goes on until the stop takes
    // effect. Only the first 3 * perRound entries are examined.
    const auto datagrams = receiver.datagrams();
    const std::vector<uint8_t> query { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    for (size_t r = 0; r < 3; ++r) {
        std::map<std::string, size_t> seen;
        // Rounds are cut out of the arrival order by count: with perRound 10, round 1 is datagrams
        // 10 to 19. A second run started by the repeated startQuery would mix its datagrams in and
        // show another source port.
        for (size_t i = r * perRound; i < (r + 1) * perRound; ++i) {
            const DiscoveryDatagram& d = datagrams[i];
            ++seen[d.destination];
            EXPECT_EQ(d.bytes, query);
            EXPECT_EQ(d.sourcePort, datagrams[0].sourcePort) << "one socket per run";
        }
        // Comparing whole maps catches a missing or an extra destination as well as a wrong count.
        // The order of adapters within a round is left open.
        EXPECT_EQ(seen, round) << "round " << r;
        // Round 0 has nothing before it. For the others the gap runs from the last datagram of the
        // previous round to the first of this one, for example from index 9 to index 10.
        if (r > 0) {
            EXPECT_GE(datagrams[r * perRound].at - datagrams[r * perRound - 1].at, 250ms) << "pause before round " << r;
        }
    }
}

TEST(Discovery, ClientSdkTypeOtherThanOneQueriesWithCode101)
{
    // Set before startQuery so that the very first datagram, the one checked below, already
    // carries the changed code.
    SdkType type(2);
    DiscoveryReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    QueryReceiverChannel channel;
    channel.startQuery();
    ASSERT_TRUE(receiver.waitForDatagrams(1, 10s));
    channel.stopQuery();
    EXPECT_EQ(receiver.datagrams()[0].code(), 101);
}

TEST(Discovery, StopEndsTheRunAndAStartAfterItRunsAgain)
{
    DiscoveryReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    QueryReceiverChannel channel;
    channel.stopQuery(); // idle: nothing happens
    channel.startQuery();
    ASSERT_TRUE(receiver.waitForDatagrams(1, 10s));
    channel.stopQuery();
    channel.stopQuery();
    // Nothing more after the stop has settled.
    receiver.waitForDatagrams(1000000, 300ms);
    // Counts are cumulative over the receiver's life, so this total is the baseline: one datagram
    // more means that a run is still sending.
    const size_t afterStop = receiver.datagrams().size();
    EXPECT_FALSE(receiver.waitForDatagrams(afterStop + 1, 1000ms));

    channel.startQuery();
    // Reaching afterStop + 1 takes a new datagram, which shows that the two stops did not leave
    // the channel unable to start.
    EXPECT_TRUE(receiver.waitForDatagrams(afterStop + 1, 10s));
    channel.stopQuery();
}

TEST(Discovery, SocketFailureRunsNothingAndALaterStartTriesAgain)
{
    DiscoveryReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    QueryReceiverChannel channel;
    // Use up every descriptor the process may open.
    std::vector<int> filler;
    // Runs until open fails, which leaves no free descriptor for the channel's socket. The
    // receiver was built earlier and keeps the one it already has.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    channel.startQuery();
    // Descriptors are released once startQuery has returned, so the test relies on the socket
    // being opened inside that call. A later attempt would succeed and send the datagram that must
    // not come.
    for (int fd : filler)
        ::close(fd);
    EXPECT_FALSE(receiver.waitForDatagrams(1, 1000ms));
    // Works only if the failed start did not leave the channel marked as running, because a start
    // during a run is ignored.
    channel.startQuery();
    EXPECT_TRUE(receiver.waitForDatagrams(1, 10s));
    channel.stopQuery();
}

TEST(Discovery, EveryReplyIsReported)
{
    DiscoveryReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    receiver.answer("Room-6", "2.1");
    // Declared before the channel, so it is destroyed after it and the callback pointer stays
    // valid for the channel's whole life.
    FoundRecorder recorder;
    QueryReceiverChannel channel;
    channel.setQueryReceiverChannelCallback(&recorder);
    channel.startQuery();
    // One reply to each copy of the query: a receiver is reported many times per round.
    ASSERT_TRUE(recorder.waitFor(10, 10s));
    channel.stopQuery();
    for (const auto& f : recorder.found()) {
        EXPECT_EQ(f.ip, kestro::test::kSandboxAddressB);
        EXPECT_EQ(f.name, "Room-6");
        EXPECT_EQ(f.version, "2.1");
        EXPECT_EQ(f.local, kestro::test::kSandboxAddressB);
    }
}

TEST(Discovery, HostileRepliesAreCutToTheirBuffers)
{
    DiscoveryReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    std::vector<std::vector<uint8_t>> hostile {
        kestro::emu::BuildDiscoveryReply("10.213.0.2", std::string(300, 'N'), std::string(90, 'V')),
        { 0x00, 0xFF },                                          // address block longer than the datagram
        { 0x00, 0x04, 10, 213, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF },   // name length past everything
        std::vector<uint8_t>(1500, 0x41),                        // longer than the receive buffer
    };
    // Each query is answered with all four datagrams. The lambda holds its own copy of them, so it
    // does not depend on this function's local.
    receiver.setResponder([hostile](const DiscoveryDatagram&) { return hostile; });
    FoundRecorder recorder;
    QueryReceiverChannel channel;
    channel.setQueryReceiverChannelCallback(&recorder);
    channel.startQuery();
    ASSERT_TRUE(recorder.waitFor(8, 10s));
    channel.stopQuery();
    bool sawLongName = false;
    for (const auto& f : recorder.found()) {
        // Text is cut to 39 characters, whatever length the reply claims or carries.
        EXPECT_LE(f.name.size(), 39u);
        EXPECT_LE(f.version.size(), 39u);
        // Requires one report with both fields cut to exactly 39, from 300 and 90 characters.
        // Without it the loop would also pass if the names were merely empty.
        sawLongName |= f.name == std::string(39, 'N') && f.version == std::string(39, 'V');
    }
    EXPECT_TRUE(sawLongName);
}

namespace {

// This slot receives version before name, the reverse of the channel callback. All are const
// char*, so the compiler would not notice a swap; the call below puts them back into the order of
// Found.
void OnFoundOnReceiverSlot(void* ctx, const char* ip, const char* version, const char* name, const char* local)
{
    static_cast<FoundRecorder*>(ctx)->add({ ip, name, version, local });
}

} // namespace

TEST(Discovery, ReplyReachesSlot23WithVersionBeforeName)
{
    DiscoveryReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    receiver.answer("Room-6", "2.1");
    // The client object is never destroyed and its reader thread may outlive main: what its
    // slots reach is never destroyed either.
    static FoundRecorder& recorder = *new FoundRecorder();
    // Zero-initialised, so slots that the test does not set are null.
    _KestroClientParameter parameter {};
    // Comes back to the slot as ctx, which casts it to FoundRecorder, so the pointer must have
    // exactly that type.
    parameter.userData = &recorder;
    parameter.clientType = 3;
    parameter.clientSdkType = 1;
    parameter.logLevel = 1;
    parameter.onFoundOnReceiver = OnFoundOnReceiverSlot;
    KestroClientSDK* client = nullptr;
    ASSERT_EQ(KestroClientInit(&client, &parameter), 0);
    KestroClientStartQueryServers(client);
    ASSERT_TRUE(recorder.waitFor(1, 10s));
    KestroClientStopQueryServers(client);
    const Found f = recorder.found()[0];
    EXPECT_EQ(f.ip, "10.213.0.2");
    // Version and name differ on purpose: if the slot's arguments were passed name first, "Room-6"
    // would turn up here.
    EXPECT_EQ(f.version, "2.1");
    EXPECT_EQ(f.name, "Room-6");
    EXPECT_EQ(f.local, "10.213.0.2");
}
