#include "TestReceiver.h"

#include "MediaReceiver.h"
#include "MirrorbackStream.h"
#include "ReceiverScripts.h"

#include <memory>

namespace kestro::emu {

namespace {

using namespace std::chrono_literals;

constexpr uint8_t kStopShareRequest = 2;
constexpr uint8_t kSupportRequest = 100;
constexpr uint8_t kStartMirrorbackRequest = 130;
constexpr uint8_t kStopMirrorbackRequest = 131;
constexpr uint8_t kReceiverStartsMirrorback = 136;
constexpr uint8_t kMirrorbackSupported = 0x01;
constexpr uint32_t kLongestAudioMessage = 102400;
constexpr int kMirrorbackWidth = 1280;
constexpr int kMirrorbackHeight = 720;
constexpr auto kMirrorbackPeriod = 33ms;

} // namespace

TestReceiver::TestReceiver(TestReceiverOptions options)
    : m_options(std::move(options))
    , m_emulator(m_options.address)
    , m_control(m_emulator.control())
    , m_video(m_emulator.video())
    , m_discovery(m_options.address)
{
    // A receiver that runs for hours keeps nothing of what it was sent.
    for (uint16_t port : { kTouchBackPort, kControlPort, kAudioPort, kVideoPort, kAnnotationPort, kMirrorBackTouchPort })
        m_emulator.port(port).setRecording(false);
    m_discovery.answer(m_options.name, m_options.version);
    // The share's frame rate and the values the receivers answer a start with.
    m_control.setAnswer(kStartShareRequest, ControlAnswer::respond(1, { 30, 5, 60, 0 }));
    m_control.setAnswer(kStopShareRequest, ControlAnswer::respond(1));
    m_control.setAnswer(kSupportRequest, ControlAnswer::respond(1, { m_options.mirrorBack ? kMirrorbackSupported : uint8_t(0) }));
    if (m_options.mirrorBack) {
        m_control.setAnswer(kStartMirrorbackRequest, ControlAnswer::respond(1));
        m_control.setAnswer(kStopMirrorbackRequest, ControlAnswer::respond(1));
    }
    if (!m_options.password.empty())
        SetAuthenticationType(m_control, kPasswordAuthentication);
    m_video.setPictureObserver([this](const DecodedPicture& picture) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_picture = picture;
    });
    m_emulator.audio().setHandler([this](const std::shared_ptr<Connection>& c) { serveAudio(c); });
    m_watcher = std::thread([this] { watchControl(); });
}

TestReceiver::~TestReceiver()
{
    m_stopping = true;
    m_watcher.join();
    // Every handler thread ends before the members it uses go.
    m_discovery.stop();
    m_emulator.stop();
}

bool TestReceiver::ok() const
{
    return m_emulator.ok() && m_discovery.ok();
}

std::optional<DecodedPicture> TestReceiver::takePicture()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::optional<DecodedPicture> taken;
    taken.swap(m_picture);
    return taken;
}

std::string TestReceiver::sender()
{
    const auto connections = m_emulator.control().connections();
    if (connections.empty() || connections.back()->closedByPeer())
        return {};
    return connections.back()->peer();
}

void TestReceiver::serveAudio(const std::shared_ptr<Connection>& connection)
{
    std::vector<uint8_t> body;
    for (;;) {
        uint8_t head[4];
        if (!connection->readExact(head, sizeof head, std::chrono::hours(1)))
            return;
        const uint32_t length = MessageLength(head);
        if (length > kLongestAudioMessage)
            return;
        body.resize(length);
        if (length > 0 && !connection->readExact(body.data(), length, 30s))
            return;
        AudioMessage message;
        if (!ParseAudioBody(body.data(), length, message))
            continue;
        if (message.info)
            m_level.setFormat(message.format);
        else
            m_level.push(message.data.data(), message.data.size());
    }
}

void TestReceiver::watchControl()
{
    std::unique_ptr<MirrorbackStream> stream;
    size_t seen = 0;
    auto nextPicture = Clock::now();
    while (!m_stopping) {
        const auto untilPicture = std::chrono::duration_cast<std::chrono::milliseconds>(nextPicture - Clock::now());
        const auto wait = m_mirroring ? std::max(0ms, untilPicture) : 100ms;
        const bool arrived = m_control.waitFor(
            [&](const std::vector<ControlPacketRecord>& all) { return all.size() > seen; }, wait);
        const auto packets = arrived ? m_control.packets() : std::vector<ControlPacketRecord>{};
        for (; seen < packets.size(); ++seen) {
            const ControlPacketRecord& p = packets[seen];
            if (p.kind() != 1)
                continue;
            if (p.code() == kPasswordRequest && !m_options.password.empty())
                answerPassword(p);
            if (p.code() == kStartMirrorbackRequest && m_options.mirrorBack) {
                if (!stream)
                    stream = std::make_unique<MirrorbackStream>(kMirrorbackWidth, kMirrorbackHeight);
                stream->restart();
                m_mirroring = stream->ok() && m_control.sendCommand(kReceiverStartsMirrorback);
                nextPicture = Clock::now();
            }
            if (p.code() == kStopMirrorbackRequest)
                m_mirroring = false;
        }
        if (m_mirroring && Clock::now() >= nextPicture) {
            const auto connections = m_emulator.video().connections();
            const std::vector<uint8_t> unit = stream->encodeMoving(m_mirrorIndex++);
            // The sender gone or its socket closed ends the playing.
            m_mirroring = !connections.empty() && !unit.empty()
                && connections.back()->send(VideoFrameMessage(unit, m_mirrorStamp++));
            nextPicture += kMirrorbackPeriod;
        }
    }
}

void TestReceiver::answerPassword(const ControlPacketRecord& request)
{
    const bool right = SecretOf(request) == m_options.password;
    m_control.sendResponse(kPasswordRequest, right ? 1 : 0);
}

} // namespace kestro::emu
