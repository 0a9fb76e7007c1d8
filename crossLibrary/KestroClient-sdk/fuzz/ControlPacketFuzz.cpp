// The control channel's received-packet handler on arbitrary bytes. The first byte picks the
// state the channel starts in and whether every request is outstanding; the rest is taken as unscrambled packets and scrambled here, so
// the corpus stays readable and holds for any key.
#include "ClientControlChannel.h"
#include "ControlPacket.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Takes both the channel's callbacks and its log lines. The texts and numbers handed to the
// callbacks are folded into m_sum, so a pointer that is not a terminated text is read here, inside
// the run that passed it.
class Sink : public ClientControlChannelCallback, public LogCallback {
public:
    void onConnectReceiverStarted(const char* ip) override { touch(ip); }
    void onConnectReceiverSuccess(const char* ip) override { touch(ip); }
    void onDisconnectFromReceiver(const char* ip) override { touch(ip); }
    void onLostConnection(const char* ip) override { touch(ip); }
    void onRequestShareScreenSuccess(const char* ip, int b0, int b1, int b2, int b3) override { touch(ip, b0 | b1 | b2 | b3); }
    void onRequestShareScreenFailed(const char* ip, int code) override { touch(ip, code); }
    void onRequestStopShareScreenSuccess(const char* ip) override { touch(ip); }
    void onRequestStopShareScreenFailed(const char* ip, int code) override { touch(ip, code); }
    void onConnectReceiverReady(const char* ip) override { touch(ip); }
    void onReceiverRequestStartShareScreen(const char* ip) override { touch(ip); }
    void onReceiverRequestStopShareScreen(const char* ip) override { touch(ip); }
    void onRequestStartMirrorBackSuccess(const char* ip) override { touch(ip); }
    void onRequestStartMirrorBackFailed(const char* ip, int code) override { touch(ip, code); }
    void onRequestStopMirrorBackSuccess(const char* ip) override { touch(ip); }
    void onRequestStopMirrorBackFailed(const char* ip, int code) override { touch(ip, code); }
    void onServerRequestUpdateFrameRateAndResolution(const char* ip, int a, int b, int c, int d) override { touch(ip, a ^ b ^ c ^ d); }
    void onServerResponseAuthenticatePasswordResult(int result) override { m_sum += static_cast<unsigned>(result); }
    void onServerResponseAuthenticatePinCoeResult(int result) override { m_sum += static_cast<unsigned>(result); }
    void onServerResponseAuthorizeResult(int byte) override { m_sum += static_cast<unsigned>(byte); }
    void onStartAnnotationSuccess() override { ++m_sum; }
    void onStartAnnotationFailed(int code) override { m_sum += static_cast<unsigned>(code); }
    void onReceiverRequestStartAnnotation() override { ++m_sum; }
    void onReceiverRequestStopAnnotation() override { ++m_sum; }
    // Only the format text is read; the level and the variable arguments are ignored.
    void logMsg(int, const char* format, ...) override { m_sum += static_cast<unsigned>(std::strlen(format)); }

private:
    // Reads every text it is given, so that a bad pointer shows.
    void touch(const char* ip, int value = 0) { m_sum += static_cast<unsigned>(std::strlen(ip)) + static_cast<unsigned>(value); }
    // Volatile keeps the compiler from dropping the additions, and with them the strlen calls.
    // Unsigned, because the sum may wrap.
    volatile unsigned m_sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Both objects outlive a single input, which is why the start state is set again below before
    // any bytes are handled.
    static Sink sink;
    static ClientControlChannel channel;
    // The first byte is read below, so an empty input has nothing to run.
    if (size == 0)
        return 0;
    channel.setClientControlChannelCallback(&sink);
    channel.setLogCallback(&sink);
    static const int states[] = { ClientControlChannel::kNotConnected, ClientControlChannel::kConnected, ClientControlChannel::kSharing };
    // The remainder picks the state and the top bit the requests: 0x80 is 128, 128 % 3 is 2, so
    // the channel starts in kSharing with every request outstanding.
    channel.replayState(states[data[0] % 3]);
    channel.replayOutstanding((data[0] & 0x80) != 0);

    // A copy, because scramble works in place and the input is const.
    std::vector<uint8_t> wire(data + 1, data + size);
    // Whole packets only; a shorter tail stays as it came, and scramble never runs past the end.
    for (size_t at = 0; at + ControlPacket::kSize <= wire.size(); at += ControlPacket::kSize)
        ControlPacket::scramble(wire.data() + at);
    // The handler must use up exactly the whole packets: two and a half packets have to give 2 *
    // kSize, with the half left over.
    const size_t used = channel.processReceived(wire.data(), wire.size());
    if (used != wire.size() / ControlPacket::kSize * ControlPacket::kSize)
        __builtin_trap();
    // Whatever the bytes were, the channel may end only in state 0, 2 or 3; a 1 traps like any
    // other value.
    const int state = channel.state();
    if (state != 0 && state != 2 && state != 3)
        __builtin_trap();
    return 0;
}
