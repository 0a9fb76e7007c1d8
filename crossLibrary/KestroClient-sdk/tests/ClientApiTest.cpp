// The C interface as the engine sees it, through the shared library.
#include "KestroClient-sdk.h"
#include "ControlReceiver.h"
#include "ReceiverEmulator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Counts datagrams that reach the discovery port on any sandbox address.
class DiscoveryPortWatch {
public:
    // Both options have to be set before bind, so that the port can be shared with other sockets
    // that set them too. A failed bind is kept for bound() to report; a test must check it, since
    // a watch that is not bound would count zero and look like success.
    DiscoveryPortWatch()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(11105);
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~DiscoveryPortWatch() { close(m_fd); }
    bool bound() const { return m_bound; }
    // Listens for the whole window even after a datagram has come in, and may run over by about
    // one 20 ms poll. Datagrams that reached the socket before the call are still in its buffer
    // and are counted too. An empty datagram counts as one, since recv then returns 0.
    int datagramsWithin(std::chrono::milliseconds window)
    {
        int count = 0;
        const auto end = std::chrono::steady_clock::now() + window;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p { m_fd, POLLIN, 0 };
            if (poll(&p, 1, 20) > 0) {
                char buffer[2048];
                if (recv(m_fd, buffer, sizeof buffer, 0) >= 0)
                    ++count;
            }
        }
        return count;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

// A record with identity and log level filled in but every callback slot null; a test sets only
// the slots it needs.
_KestroClientParameter EmptyRecord(const char* name = "Sender")
{
    _KestroClientParameter p {};
    // The record starts zeroed and the last byte is never written, so a name that is too long is
    // cut and stays terminated.
    std::strncpy(p.deviceName, name, sizeof p.deviceName - 1);
    p.clientType = 3;
    p.logLevel = 1;
    p.clientSdkType = 1;
    return p;
}

KestroClientSDK* NewClient(const _KestroClientParameter& p)
{
    KestroClientSDK* h = nullptr;
    EXPECT_EQ(KestroClientInit(&h, &p), 0);
    EXPECT_NE(h, nullptr);
    return h;
}

// Collects log lines for the tests. The log callback is a plain function with no context argument,
// so the lines have to live in static members, guarded by a lock in case the library logs from its
// own threads. They outlast a test, so clear() has to come before lines are looked for.
struct LogSink {
    static std::mutex lock;
    static std::vector<std::pair<int, std::string>> lines;
    static void log(int level, const char* text)
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.emplace_back(level, text);
    }
    // Compares whole lines: a line that merely contains the text does not match.
    static bool contains(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& l : lines)
            if (l.second == text)
                return true;
        return false;
    }
    static void clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.clear();
    }
};
std::mutex LogSink::lock;
std::vector<std::pair<int, std::string>> LogSink::lines;

} // namespace

// Checked when the test is compiled, for the pointer size of that build. The engine fills this
// record itself, so a moved or resized field would make the library read the wrong callback.
TEST(ClientApi, RecordKeepsItsFieldOrder)
{
    constexpr size_t p = sizeof(void*);
    static_assert(offsetof(_KestroClientParameter, userData) == 0);
    static_assert(offsetof(_KestroClientParameter, deviceName) == p);
    static_assert(offsetof(_KestroClientParameter, clientType) == p + 40);
    // 47 slots start at the next pointer boundary and follow each other.
    constexpr size_t firstSlot = (p + 44 + p - 1) / p * p;
    // With 8-byte pointers the 44 bytes after userData end at 52, so the first slot is at 56; with
    // 4-byte pointers they end at 48, which is already aligned.
    static_assert(offsetof(_KestroClientParameter, onConnectReceiverStarted) == firstSlot);
    // Slots are counted from 0, so 46 is the last of the 47 and the log callback is the one before
    // it.
    static_assert(offsetof(_KestroClientParameter, onServerResponseAuthorizeResult) == firstSlot + 46 * p);
    static_assert(offsetof(_KestroClientParameter, logCallback) == firstSlot + 45 * p);
    static_assert(offsetof(_KestroClientParameter, logLevel) == firstSlot + 47 * p);
    static_assert(offsetof(_KestroClientParameter, clientSdkType) == firstSlot + 47 * p + 4);
    // On 64 bits: 56 + 47 * 8 = 432 for logLevel, 436 for clientSdkType, 440 in all. On 32 bits:
    // 48 + 47 * 4 = 236, then 240 and 244.
    static_assert(sizeof(_KestroClientParameter) == (p == 4 ? 244 : 440));
    static_assert(sizeof(_KestroTouchEvent) == 16);
    static_assert(sizeof(_KestroAnnotationPointData) == 16);
    static_assert(sizeof(_KestroSupportFunctions) == 12);
    static_assert(sizeof(_PinCodeReceiverInfo) == 40 + 20 + 100 + 4);
    SUCCEED();
}

// A code or password that is refused must return 1 at once and leave no trace on the network,
// neither a discovery datagram nor a connection to the receiver.
TEST(ClientApi, CodeChecksRefuseWithoutSending)
{
    kestro::emu::ReceiverEmulator receiver;
    ASSERT_TRUE(receiver.ok());
    // Bound before the client exists, so that nothing sent during the calls can be missed.
    DiscoveryPortWatch watch;
    ASSERT_TRUE(watch.bound());
    KestroClientSDK* h = NewClient(EmptyRecord());

    const struct { const char* code; int eight, five, six; } cases[] = {
        { "1234567", 1, 1, 1 },
        { "1234567a", 1, 1, 1 },
        { "123456789", 1, 1, 1 },
        { "", 1, 1, 1 },
        { "12-45", 1, 1, 1 },
        { "ab cd", 1, 1, 1 },
        { "12345\xc3\xa9", 1, 1, 1 }, // non-ASCII letter
        { "abc-ef", 1, 1, 1 },
    };
    // Each code goes to all three lookups. Some have the right length for one of them and fail on
    // a character alone: "1234567a" for eight, "12-45" and "ab cd" for five, "abc-ef" for six.
    for (const auto& c : cases) {
        EXPECT_EQ(KestroClientRequestGetReceiverAddressBy8DigitsPinCode(h, c.code), c.eight) << c.code;
        EXPECT_EQ(KestroClientRequestGetReceiverAddressBy5LocalPinCode(h, c.code), c.five) << c.code;
        EXPECT_EQ(KestroClientRequestGetReceiverAddressBy6LocalPinCode(h, c.code), c.six) << c.code;
    }
    EXPECT_EQ(KestroClientRequestGetReceiverAddressBy8DigitsPinCode(h, nullptr), 1);
    EXPECT_EQ(KestroClientRequestGetReceiverAddressBy5LocalPinCode(h, nullptr), 1);
    EXPECT_EQ(KestroClientRequestGetReceiverAddressBy6LocalPinCode(h, nullptr), 1);

    // Passwords: null or more than 11 characters are refused before anything is sent.
    EXPECT_EQ(KestroClientRequestAuthenticate(h, nullptr), 1);
    // Twelve characters are one too many; eleven, on the next line, is the longest accepted. An
    // empty password is accepted as well.
    EXPECT_EQ(KestroClientRequestAuthenticate(h, "123456789012"), 1);
    EXPECT_EQ(KestroClientRequestAuthenticate(h, "12345678901"), 0);
    EXPECT_EQ(KestroClientRequestAuthenticate(h, ""), 0);

    // The window is longer than the 300 ms pause between probe rounds, so a lookup started by
    // mistake has had time to send. The accepted passwords send nothing here either, as the client
    // is not connected.
    EXPECT_EQ(watch.datagramsWithin(400ms), 0);
    EXPECT_EQ(receiver.totalConnections(), 0u);
}

// The eight-digit code takes digits only; the five and six character codes mix digits with letters
// of either case. A return of 0 means that the code was well formed, not that a receiver was
// found.
TEST(ClientApi, WellFormedCodesAreAccepted)
{
    KestroClientSDK* h = NewClient(EmptyRecord());
    EXPECT_EQ(KestroClientRequestGetReceiverAddressBy8DigitsPinCode(h, "12345678"), 0);
    EXPECT_EQ(KestroClientRequestGetReceiverAddressBy5LocalPinCode(h, "abCD9"), 0);
    EXPECT_EQ(KestroClientRequestGetReceiverAddressBy6LocalPinCode(h, "Z1y2X3"), 0);
}

TEST(ClientApi, NullHandle)
{
    // The other arguments are well formed, so the null handle is the only reason left for a call
    // to do nothing.
    _KestroTouchEvent touch {};
    _KestroAnnotationPointData point {};
    // The functions whose promise covers a null handle: nothing done, 0; frame senders 255.
    EXPECT_EQ(KestroClientConnect(nullptr, "10.213.0.1", "10.213.0.2"), 0);
    EXPECT_EQ(KestroClientDisconnect(nullptr), 0);
    EXPECT_EQ(KestroClientUpdateDeviceName(nullptr, "x"), 0);
    EXPECT_EQ(KestroClientUpdateDisplaySize(nullptr, 1920, 1080), 0);
    EXPECT_EQ(KestroClientStartQueryServers(nullptr), 0);
    EXPECT_EQ(KestroClientStopQueryServers(nullptr), 0);
    EXPECT_EQ(KestroClientRequestAuthenticate(nullptr, "pw"), 0);
    EXPECT_EQ(KestroClientRequestStartShareScreen(nullptr), 0);
    EXPECT_EQ(KestroClientRequestStopShareScreen(nullptr), 0);
    // A frame sender tells a null handle (255) from a client that is not connected, which gets 9
    // in FrameSendersBeforeConnect.
    EXPECT_EQ(KestroClientSendShareScreenVideoFrame(nullptr, "abcd", 4, 0), 255);
    EXPECT_EQ(KestroClientSendShareScreenVideoInfo(nullptr, 1), 0);
    EXPECT_EQ(KestroClientSendShareScreenAudioFrame(nullptr, "abcd", 4, 0), 255);
    EXPECT_EQ(KestroClientSendShareScreenAudioInfo(nullptr, 2, 1, 2), 0);
    EXPECT_EQ(KestroClientRequestStartMirrorBack(nullptr), 0);
    EXPECT_EQ(KestroClientRequestStopMirrorBack(nullptr), 0);
    // The rest are promised only for a valid handle; they still must not crash.
    EXPECT_EQ(KestroClientRequestGetReceiverInfo(nullptr, "10.213.0.2"), 0);
    EXPECT_EQ(KestroClientRequestGetReceiverAddressBy6DigitsPinCode(nullptr, "127.0.0.1", 10022, "123456"), 0);
    EXPECT_EQ(KestroClientRequestAuthenticatePinCode(nullptr, "1234"), 0);
    EXPECT_EQ(KestroClientRequestCancelAuthorizeWaiting(nullptr), 0);
    EXPECT_EQ(KestroClientRequestStartMirrorBackAudio(nullptr), 0);
    EXPECT_EQ(KestroClientRequestStopMirrorBackAudio(nullptr), 0);
    EXPECT_EQ(KestroClientRequestRefreshMirrorBackScreen(nullptr), 0);
    EXPECT_EQ(KestroClientRequestRestartMirrorBackEncoder(nullptr), 0);
    EXPECT_EQ(KestroClientMirrorBackTouch(nullptr, 0, 0, 100, 100, 1, &touch), 0);
    EXPECT_EQ(KestroClientRequestStartByom(nullptr, 1, 2, 3, 4, 5, 6), 0);
    EXPECT_EQ(KestroClientRequestStopByom(nullptr), 0);
    EXPECT_EQ(KestroClientRequestKeyEvent(nullptr, 1), 0);
    EXPECT_EQ(KestroClientRequestLongPress(nullptr), 0);
    EXPECT_EQ(KestroClientRequestEnterAnnotationMode(nullptr), 0);
    EXPECT_EQ(KestroClientRequestExitAnnotationMode(nullptr), 0);
    EXPECT_EQ(KestroClientRequestClearAllAnnotationData(nullptr), 0);
    EXPECT_EQ(KestroClientRequestConnectAnnotationReceiver(nullptr), 0);
    EXPECT_EQ(KestroClientRequestDisconnectAnnotationReceiver(nullptr), 0);
    EXPECT_EQ(KestroClientRequestStartAnnotation(nullptr), 0);
    EXPECT_EQ(KestroClientRequestEndAnnotation(nullptr), 0);
    EXPECT_EQ(KestroClientRequestAnnotationPenWriteData(nullptr, 1920, 1080, 0xff0000, 4.0f, 1, &point), 0);
    EXPECT_EQ(KestroClientRequestAnnotationPenEraserData(nullptr, 1920, 1080, 4.0f, 1, &point), 0);
    // The two process-wide getters do not use the handle at all.
    EXPECT_NE(KestroClientGetReceiverAuthenticateType(nullptr), nullptr);
    EXPECT_NE(KestroClientGetSupportFunctions(nullptr), nullptr);
}

// These values belong to the process, not to a client, so a receiver that answered in an earlier
// test of the same run could change them. Tests of a suite run in the order they are written
// unless shuffled, and the ones that connect to the emulator stand further down.
TEST(ClientApi, GettersBeforeAnyReceiverAnswered)
{
    KestroClientSDK* h = NewClient(EmptyRecord());
    const _KestroSupportFunctions* support = KestroClientGetSupportFunctions(h);
    ASSERT_NE(support, nullptr);
    for (unsigned char flag : support->flags)
        EXPECT_EQ(flag, 0);
    const _KestroAuthenticateType* auth = KestroClientGetReceiverAuthenticateType(h);
    ASSERT_NE(auth, nullptr);
    // The pointers themselves are compared: both calls must hand out the same record, not equal
    // copies.
    EXPECT_EQ(*auth, 0);
    // Process-wide: any handle, or none, sees the same values.
    EXPECT_EQ(KestroClientGetSupportFunctions(nullptr), support);
}

TEST(ClientApi, FrameSendersBeforeConnect)
{
    KestroClientSDK* h = NewClient(EmptyRecord());
    std::vector<char> frame(64, 'v');
    // Without a connection a well-formed frame, a negative length and null data all get the same
    // 9, so the caller cannot tell a bad frame from a missing connection by this value.
    EXPECT_EQ(KestroClientSendShareScreenVideoFrame(h, frame.data(), int(frame.size()), 10), 9);
    EXPECT_EQ(KestroClientSendShareScreenAudioFrame(h, frame.data(), int(frame.size()), 10), 9);
    EXPECT_EQ(KestroClientSendShareScreenVideoFrame(h, frame.data(), -1, 10), 9);
    EXPECT_EQ(KestroClientSendShareScreenAudioFrame(h, nullptr, 30, 10), 9);
}

TEST(ClientApi, LogThreshold)
{
    // One event at 10, 10 in a view of 100 x 100: a valid call, so that only the threshold decides
    // whether its line appears.
    _KestroTouchEvent touch { 0, 0, 10, 10 };
    for (int threshold : { 1, 2 }) {
        // Lines from the round with threshold 1 would otherwise still be found in the round with
        // 2.
        LogSink::clear();
        _KestroClientParameter p = EmptyRecord();
        p.logLevel = threshold;
        p.logCallback = &LogSink::log;
        KestroClientSDK* h = NewClient(p);
        KestroClientRequestCancelAuthorizeWaiting(h);
        KestroClientMirrorBackTouch(h, 0, 0, 100, 100, 1, &touch);
        // Level-1 trace lines pass a threshold of 1 and are dropped at 2.
        EXPECT_EQ(LogSink::contains("request cancel authorize waiting"), threshold == 1);
        EXPECT_EQ(LogSink::contains("app send mirror back touch data"), threshold == 1);
        // The mirror-back touch channel never started: its "connected" line does not appear.
        EXPECT_FALSE(LogSink::contains("mirror back touch is connected. send touch data..."));
    }
}

TEST(ClientApi, RecordWithNoSlotsStillWorks)
{
    // Wholly zeroed, so unlike EmptyRecord it also leaves the name empty and the log level at 0.
    // The calls below write to the log, which must cope with having no callback.
    _KestroClientParameter p {};
    KestroClientSDK* h = NewClient(p);
    _KestroTouchEvent touch {};
    KestroClientRequestCancelAuthorizeWaiting(h);
    KestroClientMirrorBackTouch(h, 0, 0, 10, 10, 1, &touch);
    EXPECT_EQ(KestroClientSendShareScreenVideoFrame(h, "abcd", 4, 0), 9);
}

namespace {

// The device name the receiver was told: the payloads of request 15 and the 16s after it.
std::string NameSentOn(const kestro::emu::ControlReceiver& receiver, size_t connection)
{
    // Puts the name together from its pieces in arrival order, looking only at requests on the
    // given connection. "The second sender of two" has 24 characters and so comes as 12 in request
    // 15 and 12 in one request 16.
    std::string name;
    for (const auto& p : receiver.packets()) {
        if (p.connection != connection || (p.code() != 15 && p.code() != 16) || p.kind() != 1)
            continue;
        // Request 15 begins a new name, so after a rename only the latest one is returned.
        if (p.code() == 15)
            name.clear();
        // A piece of exactly 12 characters has no room for a terminator, so the length is bounded
        // by 12 and not left to a zero byte.
        name.append(reinterpret_cast<const char*>(p.payload()), strnlen(reinterpret_cast<const char*>(p.payload()), 12));
    }
    return name;
}

} // namespace

TEST(ClientApi, TwoClientsShareTheConfigAndTheLastInitNameIsSent)
{
    kestro::emu::ReceiverEmulator emulator;
    ASSERT_TRUE(emulator.ok());
    kestro::emu::ControlReceiver control(emulator.control());

    // The order matters: the second init replaces the shared name, and the first client, which is
    // the one that connects, then sends it.
    KestroClientSDK* first = NewClient(EmptyRecord("First sender"));
    KestroClientSDK* second = NewClient(EmptyRecord("The second sender of two"));
    (void)second;
    KestroClientConnect(first, kestro::test::kSandboxAddressA, emulator.address().c_str());
    // The name is read as soon as request 41 is in, so the test relies on requests 15 and 16
    // having come before it.
    ASSERT_TRUE(control.waitForRequests(41, 1, 10s));
    EXPECT_EQ(NameSentOn(control, 0), "The second sender of two");

    // A later rename through either handle is sent by the connected one.
    KestroClientUpdateDeviceName(second, "Renamed");
    KestroClientUpdateDeviceName(first, "Renamed");
    // The first request 15 belonged to the connect, so the second is a rename. "Renamed" fits in
    // one piece and each request 15 starts afresh, so the result is the same whether one or both
    // calls have sent theirs by now.
    ASSERT_TRUE(control.waitForRequests(15, 2, 10s));
    EXPECT_EQ(NameSentOn(control, 0), "Renamed");
    KestroClientDisconnect(first);
}

// With every slot null the host cannot be told that the connection is up, so the client has to
// open the video, audio and touch channels without waiting for a callback to do something.
TEST(ClientApi, RecordWithNoSlotsStillStartsTheMediaChannels)
{
    kestro::emu::ReceiverEmulator emulator;
    ASSERT_TRUE(emulator.ok());
    kestro::emu::ControlReceiver control(emulator.control());
    _KestroClientParameter p {};
    KestroClientSDK* h = NewClient(p);
    KestroClientConnect(h, kestro::test::kSandboxAddressA, emulator.address().c_str());
    EXPECT_TRUE(emulator.video().waitForConnections(1, 10s));
    EXPECT_TRUE(emulator.audio().waitForConnections(1, 10s));
    EXPECT_TRUE(emulator.touchBack().waitForConnections(1, 10s));
    // The commands below are sent only once the client has got as far as request 41, so they reach
    // a client that is already in session.
    ASSERT_TRUE(control.waitForRequests(41, 1, 10s));
    // Receiver commands and requests with no slot to take them are dropped quietly.
    control.sendCommand(129);
    control.sendRequest(38, { 30, 0, 2, 200 });
    control.sendCommand(96, { 1 });
    EXPECT_TRUE(control.waitForRequests(0, 3, 10s)); // still pinging
    KestroClientDisconnect(h);
    // A disconnect must close the control connection from the client's side; the emulator is still
    // running and has not closed it.
    EXPECT_TRUE(control.waitForPeerClose(10s));
}
