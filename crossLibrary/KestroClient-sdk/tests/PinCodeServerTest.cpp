// The PIN-code server exchange against the scriptable server emulator.
#include "DeviceCastChannel.h"
#include "PinCodeServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using kestro::emu::BuildPinCodeResponse;
using kestro::emu::PinCodeResponse;
using kestro::emu::PinCodeScript;
using kestro::emu::PinCodeServer;

namespace {

// The code starts at -1, which none of the tests expects, so a missing event cannot pass for
// success. An absent info means that the callback received null.
struct Result {
    int code = -1;
    std::optional<_PinCodeReceiverInfo> info;
};

class ResultRecorder : public DeviceCastChannelCallback {
public:
    // Runs on the thread that raises the event, hence the lock. The info is copied here, so the
    // result stays valid after the callback has returned.
    void onPinCodeServerResponseReceiverAddress(_KestroClientSDKErrorCode code, const _PinCodeReceiverInfo* info) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Result r;
        r.code = code;
        if (info != nullptr)
            r.info = *info;
        m_results.push_back(r);
        m_changed.notify_all();
    }

    // Returns true as soon as at least count events have come. A false result is useful too: it
    // shows that no further event came within the time-out.
    bool waitFor(size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_results.size() >= count; });
    }

    // Hands out a copy, because another event may be added while the test reads the list.
    std::vector<Result> results()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_results;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Result> m_results;
};

// Changes only the body; the action and the announced length keep the defaults of the script.
PinCodeScript Reply(const PinCodeResponse& response)
{
    PinCodeScript script;
    script.body = BuildPinCodeResponse(response);
    return script;
}

// Two more than the five addresses a receiver info keeps, so each test with this list also checks
// the cut.
const std::vector<std::string> kSevenAddresses {
    "10.213.0.2", "192.168.1.20", "172.16.0.9", "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4",
};

// A success without addresses but for one field.
template <typename Field, typename Value>
PinCodeResponse With(Field PinCodeResponse::*field, Value value)
{
    // The field is chosen through a pointer to member, so a test case names just the one value in
    // which it differs from the default.
    PinCodeResponse response;
    response.*field = value;
    return response;
}

PinCodeResponse SevenAddresses()
{
    PinCodeResponse response = With(&PinCodeResponse::ipList, kSevenAddresses);
    response.name = "Room-6";
    response.version = "4.2.1";
    return response;
}

PinCodeResponse OneAddress()
{
    return With(&PinCodeResponse::ipList, std::vector<std::string> { "10.213.0.2" });
}

} // namespace

TEST(PinCodeServerReply, Decoding)
{
    struct Case {
        const char* what;
        PinCodeResponse response;
        int code;
        int ipCount;
    };
    // The decoder has three outcomes here: 0 for a success even without addresses, 5 for status 3,
    // and 255 for the other replies. Of seven addresses five are counted.
    const Case cases[] = {
        { "status 1 with seven addresses", SevenAddresses(), 0, 5 },
        { "status 1 with no address", PinCodeResponse {}, 0, 0 },
        { "status 3", With(&PinCodeResponse::status, 3), 5, 0 },
        { "status 2", With(&PinCodeResponse::status, 2), 255, 0 },
        { "a request instead of a response", With(&PinCodeResponse::cmdType, 1), 255, 0 },
        { "success without response data", With(&PinCodeResponse::dataType, 0), 255, 0 },
    };
    for (const auto& c : cases) {
        const auto body = BuildPinCodeResponse(c.response);
        // A new info per case, so a count left by the case before cannot hide a wrong one. For
        // refused replies the count must be 0 as well.
        _PinCodeReceiverInfo info;
        EXPECT_EQ(DecodePinCodeServerReply(body.data(), body.size(), info), c.code) << c.what;
        EXPECT_EQ(info.ipCount, c.ipCount) << c.what;
    }
}

TEST(PinCodeServerReply, KeepsTheFirstFiveAddressesAndCutsLongTexts)
{
    PinCodeResponse response;
    response.ipList = kSevenAddresses;
    // An address that is far too long is shortened but keeps its place, so the entries after it do
    // not move up.
    response.ipList[1] = std::string(50, '9');
    response.name = std::string(80, 'N');
    response.version = std::string(30, 'V');
    const auto body = BuildPinCodeResponse(response);
    _PinCodeReceiverInfo info;
    ASSERT_EQ(DecodePinCodeServerReply(body.data(), body.size(), info), 0);
    // The limits are 39 characters for the name and 19 for the version and each address: 80, 30
    // and 50 characters go in and the rest is cut.
    EXPECT_EQ(std::string(info.name), std::string(39, 'N'));
    EXPECT_EQ(std::string(info.version), std::string(19, 'V'));
    ASSERT_EQ(info.ipCount, 5);
    EXPECT_STREQ(info.ipList[0], "10.213.0.2");
    EXPECT_EQ(std::string(info.ipList[1]), std::string(19, '9'));
    // The last entry kept is the fifth of the list; the sixth and seventh are dropped without an
    // error.
    EXPECT_STREQ(info.ipList[4], "10.0.0.2");
}

TEST(PinCodeServerReply, MalformedBuffersAreRefused)
{
    // Not const, since one byte is changed further down. The truncated sample is copied from it
    // before that change, so it fails for its length alone.
    auto valid = BuildPinCodeResponse(PinCodeResponse {});
    // From an empty buffer up to 1025 bytes, one more than the 1024 a reply may have. The data
    // pointer of the empty one may be null, so the size has to be checked before any read.
    std::vector<std::vector<uint8_t>> malformed {
        {},
        { 0x01 },
        std::vector<uint8_t>(64, 0xFF),
        std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(valid.size() / 2)),
        std::vector<uint8_t>(1025, 0),
    };
    // The root offset pointing past the end.
    valid[0] = 0xF0;
    malformed.push_back(valid);
    for (const auto& body : malformed) {
        _PinCodeReceiverInfo info;
        EXPECT_EQ(DecodePinCodeServerReply(body.data(), body.size(), info), 255) << body.size() << " bytes";
    }
}

class PinCodeExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ok());
        channel.setDeviceCastChannelCallback(&recorder);
    }

    // Waits for the first event and then another 500 ms to show that no second one follows, so
    // each use costs at least that half second. If nothing arrives, the result has code -1 and no
    // info.
    Result only(std::chrono::milliseconds timeout = 15s)
    {
        EXPECT_TRUE(recorder.waitFor(1, timeout));
        EXPECT_FALSE(recorder.waitFor(2, 500ms));
        const auto results = recorder.results();
        return results.empty() ? Result {} : results[0];
    }

    // Destroyed from the bottom up, so the channel goes before the recorder it points to and
    // before the server it talks to.
    PinCodeServer server;
    ResultRecorder recorder;
    DeviceCastChannel channel;
};

TEST_F(PinCodeExchange, SuccessWithSevenAddressesGivesFive)
{
    server.setScript(Reply(SevenAddresses()));
    channel.connect(server.address().c_str(), server.port(), "123456");
    const Result r = only();
    EXPECT_EQ(r.code, 0);
    ASSERT_TRUE(r.info.has_value());
    EXPECT_STREQ(r.info->name, "Room-6");
    EXPECT_STREQ(r.info->version, "4.2.1");
    ASSERT_EQ(r.info->ipCount, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.info->ipList[i], kSevenAddresses[static_cast<size_t>(i)]);

    // The other side of the exchange: exactly one request arrived, it passed the server's check,
    // and it carried the code unchanged.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].verified);
    EXPECT_EQ(requests[0].cmdType, 1);
    EXPECT_TRUE(requests[0].hasCmd);
    EXPECT_EQ(requests[0].dataType, 5);
    EXPECT_EQ(requests[0].code, "123456");
}

TEST_F(PinCodeExchange, StatusCodesAndMalformedReplies)
{
    struct Case {
        const char* what;
        PinCodeScript script;
        int code;
    };
    PinCodeScript garbage;
    garbage.body = std::vector<uint8_t>(40, 0xEE);
    PinCodeScript oversized;
    oversized.body = std::vector<uint8_t>(2000, 0);
    PinCodeScript shortBody = Reply(PinCodeResponse {});
    // Promises 10 bytes more than are sent, so the reader runs out of data before the body is
    // complete.
    shortBody.announcedLength = static_cast<uint32_t>(shortBody.body.size() + 10);
    PinCodeScript huge = Reply(PinCodeResponse {});
    // Close to the top of 32 bits: as a signed number it is -16, and adding a small header size
    // would wrap. The length has to be refused before it is used for a buffer or a read.
    huge.announcedLength = 0xFFFFFFF0u;
    PinCodeScript closes;
    closes.action = PinCodeScript::Action::Close;
    const Case cases[] = {
        { "status 3", Reply(With(&PinCodeResponse::status, 3)), 5 },
        { "a request as reply", Reply(With(&PinCodeResponse::cmdType, 1)), 255 },
        { "garbage", garbage, 255 },
        { "longer than 1024 bytes", oversized, 255 },
        { "body shorter than its length", shortBody, 255 },
        { "length 0xFFFFFFF0", huge, 255 },
        { "closed without a reply", closes, 255 },
    };
    // The recorder is shared by all cases and keeps its results, so case n waits for n events and
    // finds its own at the end of the list.
    size_t expected = 0;
    for (const auto& c : cases) {
        server.setScript(c.script);
        // A channel of its own per case: the last one may still be leaving after its event.
        DeviceCastChannel caseChannel;
        caseChannel.setDeviceCastChannelCallback(&recorder);
        caseChannel.connect(server.address().c_str(), server.port(), "654321");
        ASSERT_TRUE(recorder.waitFor(++expected, 15s)) << c.what;
        const Result r = recorder.results().back();
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_FALSE(r.info.has_value()) << c.what;
    }
}

TEST_F(PinCodeExchange, RefusedConnectionGivesOne)
{
    uint16_t closedPort = 0;
    {
        // Binds to port 0 to get a free port and gives it up at the end of the block, so the
        // connect below meets a port without a listener.
        kestro::emu::TcpListener probe(kestro::test::kSandboxAddressB, 0);
        ASSERT_TRUE(probe.ok());
        closedPort = probe.port();
    }
    channel.connect(kestro::test::kSandboxAddressB, closedPort, "123456");
    const Result r = only();
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.info.has_value());
}

TEST_F(PinCodeExchange, UnresolvableHostGivesFour)
{
    // The reserved .invalid domain never resolves, and the sandbox reaches no name server.
    channel.connect("receiver.invalid", server.port(), "123456");
    // A failed name lookup has its own code, apart from the 1 of a refused connection, and no
    // connection reaches the server.
    EXPECT_EQ(only().code, 4);
    EXPECT_EQ(server.connectionCount(), 0u);
}

// A server that answers too slowly, or not at all, cannot hold the exchange past its one
// deadline; a second code asked meanwhile gets its own event at once.
class SlowServer : public PinCodeExchange, public testing::WithParamInterface<PinCodeScript::Action> {};

TEST_P(SlowServer, EndsWithinTheDeadlineAndEveryRequestGetsOneEvent)
{
    PinCodeScript script = Reply(OneAddress());
    // The reply itself is valid; only the way it is delivered, or withheld, makes the exchange
    // fail.
    script.action = GetParam();
    server.setScript(script);
    // Taken before the connect, so the measured time covers the whole exchange and not just the
    // wait for the reply.
    const auto start = std::chrono::steady_clock::now();
    channel.connect(server.address().c_str(), server.port(), "111111");
    // Once the server has seen the first connection, the second connect is certain to meet a
    // running exchange.
    ASSERT_TRUE(server.waitForConnections(1, 10s));
    channel.connect(server.address().c_str(), server.port(), "222222");
    // The refused second request answers first, without waiting for the running one.
    ASSERT_TRUE(recorder.waitFor(1, 2s));
    // Events are stored in order of arrival, so entry 0 belongs to the second request and entry 1
    // to the first, which ends at its deadline.
    EXPECT_EQ(recorder.results()[0].code, 255);
    ASSERT_TRUE(recorder.waitFor(2, 30s));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(recorder.results()[1].code, 255);
    // Shows that the exchange lasted up to its deadline and did not fail early for another reason.
    EXPECT_GE(took, std::chrono::seconds(DeviceCastChannel::kExchangeTimeoutSeconds) - 100ms);
    // The deadline plus a margin for a loaded machine; a per-read time-out would take far longer.
    EXPECT_LT(took, std::chrono::seconds(DeviceCastChannel::kExchangeTimeoutSeconds) + 3s);
    // The refused request must not have opened a connection of its own.
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_EQ(recorder.results().size(), 2u);

    // The channel is free again: the next code gets its answer.
    server.setScript(Reply(OneAddress()));
    channel.connect(server.address().c_str(), server.port(), "333333");
    ASSERT_TRUE(recorder.waitFor(3, 15s));
    EXPECT_EQ(recorder.results()[2].code, 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, SlowServer,
                         testing::Values(PinCodeScript::Action::Silent, PinCodeScript::Action::Dribble),
                         [](const testing::TestParamInfo<PinCodeScript::Action>& info) {
                             return info.param == PinCodeScript::Action::Silent ? std::string("Silent") : std::string("Dribble");
                         });

TEST_F(PinCodeExchange, ANextCodeCanBeAskedFromTheEventHandler)
{
    server.setScript(Reply(OneAddress()));
    // Passes each event to the recorder and asks the next code only on the first one, so the chain
    // ends after two exchanges. The new connect happens inside the callback, so the channel must
    // be ready for it before the handler returns.
    struct Again : DeviceCastChannelCallback {
        DeviceCastChannel* channel = nullptr;
        ResultRecorder* recorder = nullptr;
        std::string host;
        int port = 0;
        // Atomic because the second event may come from another thread while the first is still
        // leaving the handler.
        std::atomic<int> calls { 0 };
        void onPinCodeServerResponseReceiverAddress(_KestroClientSDKErrorCode code, const _PinCodeReceiverInfo* info) override
        {
            recorder->onPinCodeServerResponseReceiverAddress(code, info);
            if (calls++ == 0)
                channel->connect(host.c_str(), port, "222222");
        }
    };
    // Outlives the test: the exchange thread may still be leaving the handler at its end.
    static Again again;
    // The pointers and the address are filled in before the first connect, since the handler may
    // run at any time after it.
    again.channel = &channel;
    again.recorder = &recorder;
    again.host = server.address();
    again.port = server.port();
    channel.setDeviceCastChannelCallback(&again);
    channel.connect(server.address().c_str(), server.port(), "111111");
    ASSERT_TRUE(recorder.waitFor(2, 15s));
    EXPECT_EQ(recorder.results()[0].code, 0);
    EXPECT_EQ(recorder.results()[1].code, 0);
    EXPECT_EQ(server.requests().size(), 2u);
    channel.setDeviceCastChannelCallback(&recorder);
}

namespace {

// Notes, at each event, whether the sender had already closed its connection.
class CloseWatcher : public DeviceCastChannelCallback {
public:
    explicit CloseWatcher(const PinCodeServer& server) : m_server(server) { }

    void onPinCodeServerResponseReceiverAddress(_KestroClientSDKErrorCode code, const _PinCodeReceiverInfo*) override
    {
        // The number of earlier events equals the number of earlier exchanges, and the test lets
        // each of those close before starting the next. In the third event earlier is 2, so a
        // third close can only belong to the current exchange.
        size_t earlier = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            earlier = m_results.size();
        }
        // A close that came first shows at once; one that is still to come never shows here.
        const bool closed = m_server.waitForSenderCloses(earlier + 1, 1500ms);
        // The lock is taken again only now: holding it through the wait of up to 1.5 seconds would
        // block the test thread in waitFor and last.
        std::lock_guard<std::mutex> guard(m_lock);
        m_results.push_back({ code, closed });
        m_changed.notify_all();
    }

    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, 20s, [&] { return m_results.size() >= count; });
    }

    // Needs at least one recorded event, so it may be called only after waitFor has succeeded.
    std::pair<int, bool> last()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_results.back();
    }

private:
    // Held by reference, so the server must outlive the watcher; the fixture owns it, and the
    // watcher is local to the test.
    const PinCodeServer& m_server;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<int, bool>> m_results;
};

} // namespace

TEST_F(PinCodeExchange, AnsweredOutcomesAreRaisedBeforeTheCloseOthersAfterIt)
{
    struct Case {
        const char* what;
        PinCodeResponse response;
        int code;
        bool closedFirst;
    };
    // Status 2 and a request sent as reply both give 255, so the code cannot tell them apart. The
    // difference is the order: a readable answer raises its event while the connection is still
    // open, an unusable one after the close.
    const Case cases[] = {
        { "success", OneAddress(), 0, false },
        { "status 3", With(&PinCodeResponse::status, 3), 5, false },
        { "status 2", With(&PinCodeResponse::status, 2), 255, false },
        { "a request as reply", With(&PinCodeResponse::cmdType, 1), 255, true },
        { "success without response data", With(&PinCodeResponse::dataType, 0), 255, true },
    };
    // Declared before the channels of the loop, so it still exists when each of them is destroyed.
    CloseWatcher watcher(server);
    size_t expected = 0;
    for (const auto& c : cases) {
        server.setScript(Reply(c.response));
        DeviceCastChannel caseChannel;
        caseChannel.setDeviceCastChannelCallback(&watcher);
        caseChannel.connect(server.address().c_str(), server.port(), "654321");
        // The watcher keeps the events of all cases, so the expected number grows by one each
        // time; the same number then serves for the closes the server has seen.
        ASSERT_TRUE(watcher.waitFor(++expected)) << c.what;
        // Every exchange has closed by the time the next one starts.
        ASSERT_TRUE(server.waitForSenderCloses(expected, 15s)) << c.what;
        EXPECT_EQ(watcher.last().first, c.code) << c.what;
        EXPECT_EQ(watcher.last().second, c.closedFirst) << c.what;
    }
}
