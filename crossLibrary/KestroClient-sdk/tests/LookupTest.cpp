// The four code lookups against the emulated receiver on the sandbox's veth pair. The sandbox's
// adapters are 10.213.0.1/24 and 10.213.0.2/24 and the receiver answers as 10.213.0.2, so
// 8-digit and 5-character codes for 10.213.0.2 are computed from the adapters' own octets.
#include "DiscoveryReceiver.h"
#include "KestroClient-sdk.h"
#include "KestroConfig.h"
#include "QueryReceiverBy5LocalPinCodeChannel.h"
#include "QueryReceiverBy6LocalPinCodeChannel.h"
#include "QueryReceiverBy8DigitsPinCodeChannel.h"
#include "QueryReceiverInfoByIpChannel.h"
#include "net/NetworkAdapters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using kestro::emu::DiscoveryDatagram;
using kestro::emu::DiscoveryReceiver;

namespace {

// The three codes below all stand for this address, so they must be recomputed together if it
// changes. The two shorter forms also take leading octets from an adapter.
constexpr const char* kReceiver = "10.213.0.2";
constexpr const char* kEightDigitsForReceiver = "05005007"; // P 5: 0 ^ 5 = 5, 2 ^ 5 = 7
constexpr const char* kFiveCharactersForReceiver = "UD5FA";  // 213 * 65536 + 2 in base 34
constexpr const char* kSixCharactersForReceiver = "R4kHX3";  // 10.213.0.2 in base 41

// One outcome of a lookup. When found is false, name, version and local are empty, and ip is set
// only by the lookup by address.
struct Event {
    bool found = false;
    std::string ip, name, version, local;
    std::thread::id thread;
};

// One recorder serves the four kinds of lookup and their log. Each callback ends in found or none,
// which both go through add, so tests can count outcomes without regard to the kind. Events and
// log lines share m_lock because they can arrive on a thread other than the test's.
class LookupRecorder : public QueryReceiverBy8DigitsPinCodeChannelCallback,
                       public QueryReceiverBy5LocalPinCodeChannelCallback,
                       public QueryReceiverBy6LocalPinCodeChannelCallback,
                       public QueryReceiverInfoByIpChannelCallback,
                       public LogCallback {
public:
    void onFoundReceiverBy8DigitsPinCode(const char* ip, const char* name, const char* version, const char* local) override { found(ip, name, version, local); }
    // The callbacks for codes carry no address when nothing was found, so an empty string is
    // stored.
    void onFoundNoneByt8DigitsPinCode() override { none(""); }
    void onFoundReceiverBy5LocalPinCode(const char* ip, const char* name, const char* version, const char* local) override { found(ip, name, version, local); }
    void onFoundNoneBy5LocalPinCode() override { none(""); }
    void onFoundReceiverBy6LocalPinCode(const char* ip, const char* name, const char* version, const char* local) override { found(ip, name, version, local); }
    void onFoundNoneBy6LocalPinCode() override { none(""); }
    void onFoundReceiverInfoByIp(const char* ip, const char* name, const char* version, const char* local) override { found(ip, name, version, local); }
    void onFoundNoneBytIp(const char* ip) override { none(ip); }

    // The format attribute counts the hidden this as argument 1, which makes format number 3 and
    // the variable arguments start at 4.
    void logMsg(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)))
    {
        char line[512];
        va_list args;
        va_start(args, format);
        // Writes at most 511 characters and the terminator, so a longer message is cut. It is done
        // before taking the lock because it touches only locals.
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        std::lock_guard<std::mutex> guard(m_lock);
        // The level is put in front, which is why expected lines look like "1 query receiver
        // timeout.". No waiter is woken: tests wait for events, then look at the log.
        m_log.push_back(std::to_string(level) + " " + line);
    }

    // The thread id is taken here, inside the callback, so it names the thread that delivered the
    // event and not the one that reads it later.
    void found(const char* ip, const char* name, const char* version, const char* local)
    {
        add({ true, ip, name, version, local, std::this_thread::get_id() });
    }

    void none(const char* ip) { add({ false, ip, "", "", "", std::this_thread::get_id() }); }

    // Counts events of both kinds since the recorder was built, not since the last call. A second
    // lookup in the same test therefore has to wait for 2.
    bool waitFor(size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_events.size() >= count; });
    }

    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }

    // Matches the entire line with its level; part of a message or another level does not count.
    bool logged(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& l : m_log)
            if (l == line)
                return true;
        return false;
    }

private:
    void add(Event event)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::vector<std::string> m_log;
};

// Declared without a body on purpose: a channel type with no specialization below fails at link
// time instead of running unwired. Call it before starting a query, since an outcome can be
// delivered before the query call returns.
template <typename Channel>
void Wire(Channel& channel, LookupRecorder& recorder);

// The channels share no common setter name, so each gets its own specialization. It stores the
// recorder's address, so the recorder must outlive the channel.
template <>
void Wire(QueryReceiverBy8DigitsPinCodeChannel& channel, LookupRecorder& recorder)
{
    channel.setQueryReceiverBy8DigitsPinCodeChannelCallback(&recorder);
    channel.setLogCallback(&recorder);
}

template <>
void Wire(QueryReceiverBy5LocalPinCodeChannel& channel, LookupRecorder& recorder)
{
    channel.setQueryReceiverBy5LocalPinCodeChannelCallback(&recorder);
    channel.setLogCallback(&recorder);
}

template <>
void Wire(QueryReceiverBy6LocalPinCodeChannel& channel, LookupRecorder& recorder)
{
    channel.setQueryReceiverBy6LocalPinCodeChannelCallback(&recorder);
    channel.setLogCallback(&recorder);
}

template <>
void Wire(QueryReceiverInfoByIpChannel& channel, LookupRecorder& recorder)
{
    channel.setQueryReceiverInfoByIpChannelCallback(&recorder);
    channel.setLogCallback(&recorder);
}

// Keeps the order of arrival, on which ExpectProbeRounds depends. The result is a copy and does
// not grow with later datagrams.
std::vector<DiscoveryDatagram> SentTo(const DiscoveryReceiver& receiver, const std::string& destination)
{
    std::vector<DiscoveryDatagram> out;
    for (const auto& d : receiver.datagrams())
        if (d.destination == destination)
            out.push_back(d);
    return out;
}

// Whole rounds of five probes then five queries; a found reply may cut the last round short.
void ExpectProbeRounds(const std::vector<DiscoveryDatagram>& datagrams, bool wholeRounds = true, uint8_t probeCode = 21,
                       uint8_t queryCode = 1)
{
    // An ASSERT in a helper leaves only the helper: the calling test is marked failed but carries
    // on.
    ASSERT_FALSE(datagrams.empty());
    // A lookup that ran out of time finished its rounds, so the count must be a multiple of 10.
    // Callers pass false when a reply may have ended the lookup partway.
    if (wholeRounds) {
        ASSERT_EQ(datagrams.size() % 10, 0u);
    }
    for (size_t i = 0; i < datagrams.size(); ++i) {
        EXPECT_EQ(datagrams[i].bytes.size(), 16u);
        // Position within the ten decides the code: datagrams 0 to 4 are probes, 5 to 9 queries,
        // 10 to 14 probes again. This holds only for datagrams to one destination, so filter with
        // SentTo first.
        EXPECT_EQ(datagrams[i].code(), (i % 10) < 5 ? probeCode : queryCode) << "datagram " << i;
    }
}

// Changes a process-wide setting, so the destructor returns it to 1 for the tests that follow,
// even when an ASSERT ends this one early.
class SdkType {
public:
    explicit SdkType(int type) { KestroConfig::GetInstance().clientSdkType(type); }
    ~SdkType() { KestroConfig::GetInstance().clientSdkType(1); }
};

// Matches the "Room-8" and "3.0" that the tests hand to receiver.answer; change them together.
void ExpectFoundReceiver(const Event& e)
{
    EXPECT_TRUE(e.found);
    EXPECT_EQ(e.ip, kReceiver);
    EXPECT_EQ(e.name, "Room-8");
    EXPECT_EQ(e.version, "3.0");
    EXPECT_EQ(e.local, kReceiver);
}

// Each test gets a new receiver and recorder. Channels are locals of the test body and are
// destroyed before these members, so the pointers given to Wire stay valid.
class Lookup : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so the tests can rely on a
    // working receiver and at least two adapters.
    void SetUp() override
    {
        ASSERT_TRUE(receiver.ok());
        adapters = kestro::platform::ListNetworkAdapters().size();
        ASSERT_GE(adapters, 2u);
    }

    // The one outcome, and no second one in the next moments.
    Event onlyEvent(std::chrono::milliseconds timeout = 15s)
    {
        EXPECT_TRUE(recorder.waitFor(1, timeout));
        // A passing test spends the full 1500 ms here. Tests that measure time must allow for it
        // or stop their clock first.
        EXPECT_FALSE(recorder.waitFor(2, 1500ms));
        const auto events = recorder.events();
        // After a timeout the list may be empty, so a default Event is returned instead of reading
        // past the end. It looks like "none found", but the failed expectation above has already
        // marked the test.
        return events.empty() ? Event {} : events[0];
    }

    // Until a test calls answer or setResponder, datagrams are recorded without any reply, which
    // is how the timeout tests get their silence.
    DiscoveryReceiver receiver { kReceiver };
    LookupRecorder recorder;
    size_t adapters = 0;
};

} // namespace

TEST_F(Lookup, EightDigitCodeProbesTheComputedAddressAndReportsTheFirstReply)
{
    receiver.answer("Room-8", "3.0");
    QueryReceiverBy8DigitsPinCodeChannel channel;
    Wire(channel, recorder);
    channel.queryReceiver(kEightDigitsForReceiver);
    // The receiver answers every datagram a candidate gets: still one event.
    ExpectFoundReceiver(onlyEvent());
    const auto sent = SentTo(receiver, kReceiver);
    // The first reply may stop the lookup in the middle of a round, so a multiple of ten is not
    // required.
    ExpectProbeRounds(sent, false);
    // numA and numB are the octets after the XOR: 005 ^ 5 = 0 and 007 ^ 5 = 2.
    EXPECT_TRUE(recorder.logged("1 prefix=5, numA=0, numB=2"));
    EXPECT_TRUE(recorder.logged("1 remote address=10.213.0.2"));
    EXPECT_TRUE(recorder.logged("1 found one receiver:ip=10.213.0.2, name=Room-8, version=3.0, local=10.213.0.2"));
}

TEST_F(Lookup, EightDigitCodeWithoutAnswerReportsNoneAfterTheTimeOut)
{
    QueryReceiverBy8DigitsPinCodeChannel channel;
    Wire(channel, recorder);
    const auto start = std::chrono::steady_clock::now();
    channel.queryReceiver(kEightDigitsForReceiver);
    ASSERT_TRUE(recorder.waitFor(1, 15s));
    // Taken before onlyEvent, whose own 1500 ms would otherwise be counted and let a lookup that
    // gave up too early pass.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 2900ms);
    const Event e = onlyEvent();
    EXPECT_FALSE(e.found);
    // One candidate per adapter each round, every round until the time ran out.
    const auto sent = SentTo(receiver, kReceiver);
    ExpectProbeRounds(sent);
    EXPECT_EQ(sent.size() % (10 * adapters), 0u);
    // Two full rounds, 40 datagrams with two adapters, show that the lookup repeats until its time
    // is up instead of asking once and waiting.
    EXPECT_GE(sent.size(), 2 * 10 * adapters);
    EXPECT_TRUE(recorder.logged("1 query receiver timeout."));
    EXPECT_TRUE(recorder.logged("1 no receiver found, going to report it."));
}

TEST_F(Lookup, EightDigitCodeBeyond255FailsAtOnceWithoutADatagram)
{
    receiver.answer("Room-8", "3.0");
    QueryReceiverBy8DigitsPinCodeChannel channel;
    Wire(channel, recorder);
    const auto start = std::chrono::steady_clock::now();
    channel.queryReceiver("12345000"); // 345 ^ 12 = 341
    const Event e = onlyEvent(2s);
    EXPECT_FALSE(e.found);
    // The measured time includes the 1500 ms that onlyEvent watches for a second event, so the
    // failure itself has about 1400 ms to arrive, less than a lookup that times out would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2900ms);
    // Checks every destination, not just the receiver's: without a valid address nothing may be
    // sent at all.
    EXPECT_TRUE(receiver.datagrams().empty());
    EXPECT_TRUE(recorder.logged("4 invalid pin code, the ip byte is greater than 255 or less than 0"));
    // The line of a lookup that ran out of time is not written for a code that gave no address.
    EXPECT_FALSE(recorder.logged("1 no receiver found, going to report it."));
}

TEST_F(Lookup, FiveCharacterCodeFindsTheReceiver)
{
    receiver.answer("Room-8", "3.0");
    QueryReceiverBy5LocalPinCodeChannel channel;
    Wire(channel, recorder);
    channel.queryReceiver(kFiveCharactersForReceiver);
    ExpectFoundReceiver(onlyEvent());
    // These are the three low octets taken from the code. The leading 10 comes from the adapter
    // and shows up only in the remote address.
    EXPECT_TRUE(recorder.logged("1 convert pin code value: 213, 0, 2"));
    EXPECT_TRUE(recorder.logged("1 remote address=10.213.0.2"));
}

TEST_F(Lookup, FiveCharacterCodeWithLowerCaseIsInvalid)
{
    receiver.answer("Room-8", "3.0");
    QueryReceiverBy5LocalPinCodeChannel channel;
    Wire(channel, recorder);
    channel.queryReceiver("ud5fa");
    EXPECT_FALSE(onlyEvent(2s).found);
    // The receiver is set to answer, so an empty list means that the code was refused before
    // sending, not that a reply got lost.
    EXPECT_TRUE(receiver.datagrams().empty());
    EXPECT_TRUE(recorder.logged("4 invalid pin code, the ip byte is greater than 255 or less than 0"));
}

TEST_F(Lookup, ClientSdkTypeOtherThanOneProbesWith121AndQueriesWith101)
{
    // Comes before the channel so that the type is in force for the first probe and is reset only
    // after the channel has been destroyed.
    SdkType type(2);
    receiver.answer("Room-8", "3.0");
    QueryReceiverBy6LocalPinCodeChannel channel;
    Wire(channel, recorder);
    channel.queryReceiver(kSixCharactersForReceiver);
    ExpectFoundReceiver(onlyEvent());
    // The other type adds 100 to both codes, 21 to 121 and 1 to 101, while the pattern of five and
    // five stays the same.
    ExpectProbeRounds(SentTo(receiver, kReceiver), false, 121, 101);
}

TEST_F(Lookup, SixCharacterCodeFindsTheReceiver)
{
    receiver.answer("Room-8", "3.0");
    QueryReceiverBy6LocalPinCodeChannel channel;
    Wire(channel, recorder);
    channel.queryReceiver(kSixCharactersForReceiver);
    ExpectFoundReceiver(onlyEvent());
    // The line names only the first three octets of the decoded address; the last one, 2, is not
    // part of it.
    EXPECT_TRUE(recorder.logged("1 convert pin code value: 10, 213, 0"));
    // One candidate, whatever the adapters.
    const auto sent = SentTo(receiver, kReceiver);
    ExpectProbeRounds(sent, false);
}

TEST_F(Lookup, InvalidAddressTextIsReportedAtOnceOnTheCallingThread)
{
    QueryReceiverInfoByIpChannel channel;
    Wire(channel, recorder);
    channel.queryReceiverInfo("10.213.0.300");
    // Already there when the call returns.
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].found);
    EXPECT_EQ(events[0].ip, "10.213.0.300");
    // Callers must expect the callback inside their own call, so a lock held around
    // queryReceiverInfo and taken again in the callback would deadlock.
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(recorder.logged("2 invalid remote ip:10.213.0.300"));
    EXPECT_TRUE(receiver.datagrams().empty());
}

TEST_F(Lookup, AddressThatAnswersIsFound)
{
    receiver.answer("Room-8", "3.0");
    QueryReceiverInfoByIpChannel channel;
    Wire(channel, recorder);
    channel.queryReceiverInfo(kReceiver);
    ExpectFoundReceiver(onlyEvent());
    // Only the outcome is reported in a lookup by address; the summary line that the 8-digit
    // lookup logs must not appear.
    EXPECT_FALSE(recorder.logged("1 found one receiver:ip=10.213.0.2, name=Room-8, version=3.0, local=10.213.0.2"));
}

TEST_F(Lookup, SecondLookupWhileOneRunsIsIgnored)
{
    // The receiver answers as 10.213.0.2 only; the first lookup asks 10.213.0.1.
    receiver.answer("Room-8", "3.0");
    QueryReceiverInfoByIpChannel channel;
    Wire(channel, recorder);
    const auto start = std::chrono::steady_clock::now();
    // Nobody answers for this address, so the lookup is sure to be still running when the next
    // line asks for another.
    channel.queryReceiverInfo("10.213.0.1");
    channel.queryReceiverInfo(kReceiver);
    ASSERT_TRUE(recorder.waitFor(1, 15s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms) << "an address that never answers";
    // The further wait in onlyEvent would expose a second event from the ignored call, and it
    // gives the first lookup time to wind down before the object is used again.
    const Event e = onlyEvent();
    EXPECT_FALSE(e.found);
    EXPECT_EQ(e.ip, "10.213.0.1");
    // The ignored request must leave no trace: neither an event nor a single datagram to its
    // address, not even after the first lookup has ended.
    EXPECT_TRUE(SentTo(receiver, kReceiver).empty());
    EXPECT_FALSE(SentTo(receiver, "10.213.0.1").empty());

    // Once it has ended, the same object looks up again.
    channel.queryReceiverInfo(kReceiver);
    // The first lookup's event is still in the list, so the new one is number 2, at index 1.
    ASSERT_TRUE(recorder.waitFor(2, 15s));
    EXPECT_TRUE(recorder.events()[1].found);
}

TEST_F(Lookup, HostileReplyIsCutToTheEventBuffers)
{
    const auto longReply = kestro::emu::BuildDiscoveryReply(kReceiver, std::string(500, 'N'), std::string(400, 'V'));
    // The lambda keeps its own copy because the receiver belongs to the fixture and outlives this
    // function's locals.
    receiver.setResponder([longReply](const DiscoveryDatagram&) { return std::vector<std::vector<uint8_t>> { longReply }; });
    QueryReceiverInfoByIpChannel channel;
    Wire(channel, recorder);
    channel.queryReceiverInfo(kReceiver);
    const Event e = onlyEvent();
    EXPECT_TRUE(e.found);
    // From 500 and 400 characters 39 are left in each field. The version is still read correctly,
    // so cutting the name does not shift where the next field starts.
    EXPECT_EQ(e.name, std::string(39, 'N'));
    EXPECT_EQ(e.version, std::string(39, 'V'));
}

TEST_F(Lookup, SocketFailureStillEndsTheLookupWithOneEvent)
{
    QueryReceiverInfoByIpChannel channel;
    Wire(channel, recorder);
    // Use up every descriptor the process may open.
    std::vector<int> filler;
    // The fixture's receiver already owns its socket, so only the lookup is starved. The loop ends
    // at the first open that fails.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    // A lookup without a socket cannot send, yet the caller still gets its one "none" event with
    // the address asked for. Dropping it would leave callers waiting for an outcome forever.
    channel.queryReceiverInfo(kReceiver);
    for (int fd : filler)
        ::close(fd);
    const Event e = onlyEvent();
    EXPECT_FALSE(e.found);
    EXPECT_EQ(e.ip, kReceiver);
}

namespace {

// Shared between the client's callback thread and the test. An empty arguments list means that
// nothing has been reported yet, so the slot must fill it under lock.
struct SlotRecord {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> arguments;
};

void OnFoundBy8DigitsSlot(void* ctx, const char* ip, const char* name, const char* version, const char* local)
{
    auto* record = static_cast<SlotRecord*>(ctx);
    std::lock_guard<std::mutex> guard(record->lock);
    // Stored in the order of arrival and not sorted by meaning, so the comparison in the test
    // proves that this slot gets name before version.
    record->arguments = { ip, name, version, local };
    record->changed.notify_all();
}

} // namespace

TEST_F(Lookup, EightDigitReplyReachesSlot27WithNameBeforeVersion)
{
    receiver.answer("Room-8", "3.0");
    // The client object is never destroyed: what its slots reach must outlive the test.
    static SlotRecord record;
    // Zeroing leaves the unused slots null, so only the slot set below can report.
    _KestroClientParameter parameter {};
    parameter.userData = &record;
    parameter.clientType = 3;
    parameter.clientSdkType = 1;
    parameter.onFoundReceiverBy8DigitsPinCode = OnFoundBy8DigitsSlot;
    KestroClientSDK* client = nullptr;
    ASSERT_EQ(KestroClientInit(&client, &parameter), 0);
    // The letter makes the code invalid, and the return value 1 says so at once. The valid request
    // right after it returns 0, so a refused code does not block the next lookup.
    EXPECT_EQ(KestroClientRequestGetReceiverAddressBy8DigitsPinCode(client, "0500500a"), 1);
    EXPECT_EQ(KestroClientRequestGetReceiverAddressBy8DigitsPinCode(client, kEightDigitsForReceiver), 0);
    std::unique_lock<std::mutex> guard(record.lock);
    // Waiting releases the lock so that the slot can write. An outcome that arrived before this
    // line is not missed, because the predicate is tested first. The lock is held again for the
    // comparison below.
    ASSERT_TRUE(record.changed.wait_for(guard, 15s, [&] { return !record.arguments.empty(); }));
    EXPECT_EQ(record.arguments, (std::vector<std::string> { kReceiver, "Room-8", "3.0", kReceiver }));
}

namespace {

// Sends one datagram from address:port (shared with the receiver's port where they match).
void SendFrom(const char* address, uint16_t port, const DiscoveryDatagram& to, const std::vector<uint8_t>& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // Has to be set before bind, or binding to a port that the receiver already uses on the same
    // address would fail.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    from.sin_port = htons(port);
    inet_pton(AF_INET, address, &from.sin_addr);
    // Binding fixes the source address and port that the lookup will see, which is what the tests
    // vary. Left unbound, the socket would get an arbitrary port.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << address << ":" << port;
    sockaddr_in dest {};
    dest.sin_family = AF_INET;
    // The lookup listens on the port it sent from, so the datagram goes back to the source of the
    // recorded probe.
    dest.sin_port = htons(to.sourcePort);
    inet_pton(AF_INET, to.source.c_str(), &dest.sin_addr);
    EXPECT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

} // namespace

TEST_F(Lookup, OnlyTheProbedAddressOnTheDiscoveryPortCanAnswer)
{
    struct Source {
        const char* address;
        uint16_t port;
    };
    // Another host, another port of the probed host, and another host on the discovery port.
    const Source spoofers[] = { { "10.213.0.1", 7777 }, { kReceiver, 7777 }, { "10.213.0.1", 11105 } };
    QueryReceiverInfoByIpChannel channel;
    Wire(channel, recorder);
    channel.queryReceiverInfo(kReceiver);
    // The receiver is still silent here, so the lookup stays open while the false replies go out.
    // Calling answer earlier could end it before they arrive.
    ASSERT_TRUE(receiver.waitForDatagrams(1, 15s));
    const DiscoveryDatagram probe = receiver.datagrams()[0];
    for (const Source& s : spoofers)
        SendFrom(s.address, s.port, probe, kestro::emu::BuildDiscoveryReply("10.213.0.1", "Spoof", "6.6"));
    // The lookup probes again each round: the real receiver answering now is still found.
    receiver.answer("Room-8", "3.0");
    // A reply taken from another source would have become the first event, with the name "Spoof",
    // and failed here.
    ExpectFoundReceiver(onlyEvent());
}

TEST_F(Lookup, RepliesOnlyFromOthersEndWithNone)
{
    QueryReceiverBy8DigitsPinCodeChannel channel;
    Wire(channel, recorder);
    channel.queryReceiver(kEightDigitsForReceiver);
    ASSERT_TRUE(receiver.waitForDatagrams(1, 15s));
    // The port is right and only the host is wrong. A lookup by code must compare the sender with
    // its computed candidate, just as a lookup by address does.
    SendFrom("10.213.0.1", 11105, receiver.datagrams()[0], kestro::emu::BuildDiscoveryReply("10.213.0.1", "Spoof", "6.6"));
    // The ignored reply must not end the lookup early as a success; it runs out of time and
    // reports none, as if nothing had come.
    EXPECT_FALSE(onlyEvent().found);
    EXPECT_TRUE(recorder.logged("1 no receiver found, going to report it."));
}
