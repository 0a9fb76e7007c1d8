/*
 * Serves scripted replies to PIN-code requests, one request per connection. The listener calls
 * serve, which reads a length and a body, records what ReadRequest made of it and then acts on a
 * copy of the current script. The script, the recorded requests and the count of sender closes are
 * shared with the test's thread under m_lock. A script must therefore be set before the request it
 * is meant for has been read.
 */
#include "PinCodeServer.h"

#include <thread>

#include <flatbuffers/flatbuffers.h>

#include <algorithm>

namespace kestro::emu {

namespace {

// vtable slot of a field id
constexpr flatbuffers::voffset_t Field(int id) { return static_cast<flatbuffers::voffset_t>(4 + 2 * id); }

// Fills the request as far as the buffer checks out and sets verified only at the end, so a false
// verified can come with cmdType and dataType already read.
PinCodeRequest ReadRequest(const std::vector<uint8_t>& body)
{
    PinCodeRequest request;
    flatbuffers::Verifier verifier(body.data(), body.size());
    // A buffer too short for the root offset, an empty one included, is refused before GetRoot
    // follows that offset.
    if (body.size() < sizeof(flatbuffers::uoffset_t) || verifier.VerifyOffset(0) == 0)
        return request;
    const auto* root = flatbuffers::GetRoot<flatbuffers::Table>(body.data());
    // The table start has to be checked first, as the field checks look up their offsets through
    // its vtable. Absent fields pass and later read as 0 or null.
    if (!root->VerifyTableStart(verifier) || !root->VerifyField<uint8_t>(verifier, Field(0), 1)
        || !root->VerifyOffset(verifier, Field(1)) || !root->VerifyField<uint8_t>(verifier, Field(2), 1)
        || !root->VerifyOffset(verifier, Field(3)))
        return request;
    request.cmdType = root->GetField<uint8_t>(Field(0), 0);
    request.dataType = root->GetField<uint8_t>(Field(2), 0);
    const auto* cmd = root->GetPointer<const flatbuffers::Table*>(Field(1));
    request.hasCmd = cmd != nullptr && cmd->VerifyTableStart(verifier);
    const auto* data = root->GetPointer<const flatbuffers::Table*>(Field(3));
    if (data == nullptr || !data->VerifyTableStart(verifier) || !data->VerifyOffset(verifier, Field(0)))
        return request;
    const auto* code = data->GetPointer<const flatbuffers::String*>(Field(0));
    // A missing code is accepted and leaves the string empty; only a code that is present but
    // malformed fails.
    if (code != nullptr && !verifier.VerifyString(code))
        return request;
    if (code != nullptr)
        request.code = code->str();
    request.verified = true;
    return request;
}

} // namespace

std::vector<uint8_t> BuildPinCodeResponse(const PinCodeResponse& response)
{
    flatbuffers::FlatBufferBuilder builder;
    // FlatBuffers does not allow nesting, so strings and vectors are finished before the table
    // that refers to them, and both inner tables before the root.
    const auto ips = builder.CreateVectorOfStrings(response.ipList);
    const auto name = builder.CreateString(response.name);
    const auto version = builder.CreateString(response.version);
    auto start = builder.StartTable();
    builder.AddOffset(Field(0), ips);
    builder.AddOffset(Field(1), name);
    builder.AddOffset(Field(2), version);
    const flatbuffers::Offset<void> data(builder.EndTable(start));
    start = builder.StartTable();
    // A value equal to the default 0 is not written at all; a reader gets 0 back from the missing
    // field.
    builder.AddElement<uint8_t>(Field(0), response.status, 0);
    const flatbuffers::Offset<void> cmd(builder.EndTable(start));
    start = builder.StartTable();
    // The order of adding does not matter to a reader, who finds each field by its id; the offsets
    // go before the single bytes, which keeps padding low.
    builder.AddOffset(Field(1), cmd);
    builder.AddOffset(Field(3), data);
    builder.AddElement<uint8_t>(Field(0), response.cmdType, 0);
    builder.AddElement<uint8_t>(Field(2), response.dataType, 0);
    const flatbuffers::Offset<flatbuffers::Table> root(builder.EndTable(start));
    builder.Finish(root);
    return std::vector<uint8_t>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

// m_listener is the last member, so the lock, script and lists that serve uses are built before it
// and destroyed after it.
PinCodeServer::PinCodeServer(std::string address)
    : m_address(std::move(address))
    , m_listener(m_address, 0, [this](const std::shared_ptr<Connection>& c) { serve(c); })
{
}

void PinCodeServer::setScript(PinCodeScript script)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_script = std::move(script);
}

std::vector<PinCodeRequest> PinCodeServer::requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

// The count runs over the server's whole life and is not reset by setScript; false means the
// timeout passed first.
bool PinCodeServer::waitForSenderCloses(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_closed.wait_for(guard, timeout, [&] { return m_senderCloses >= count; });
}

void PinCodeServer::noteSenderClose(const Connection& connection)
{
    if (!connection.closedByPeer())
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_senderCloses;
    }
    m_closed.notify_all();
}

void PinCodeServer::serve(const std::shared_ptr<Connection>& connection)
{
    uint8_t length[4];
    if (!connection->readExact(length, sizeof length))
        return;
    const uint32_t size = uint32_t(length[0]) << 24 | uint32_t(length[1]) << 16 | uint32_t(length[2]) << 8 | length[3];
    // Caps the allocation at 65536 bytes whatever the sender announces; of a longer request only
    // that much is read and parsed.
    std::vector<uint8_t> body(std::min<uint32_t>(size, 65536));
    if (!connection->readExact(body.data(), body.size()))
        return;
    PinCodeScript script;
    {
        // The request is recorded before any reply goes out, so a sender that has its answer can
        // already be found in requests(). Copying the script lets the slow sending and draining
        // below run without the lock.
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(ReadRequest(body));
        script = m_script;
    }
    switch (script.action) {
    case PinCodeScript::Action::Reply: {
        // An announcedLength of 100 with a 40-byte body sends 00 00 00 64 and then just the 40
        // bytes.
        const uint32_t announced = script.announcedLength.value_or(static_cast<uint32_t>(script.body.size()));
        const uint8_t prefix[4] = { uint8_t(announced >> 24), uint8_t(announced >> 16), uint8_t(announced >> 8), uint8_t(announced) };
        connection->send(prefix, sizeof prefix);
        connection->send(script.body.data(), script.body.size());
        connection->drain();
        noteSenderClose(*connection);
        break;
    }
    case PinCodeScript::Action::Dribble: {
        // The real size is used here and announcedLength has no effect. A 40-byte body makes 44
        // single-byte sends, about 4.4 seconds at the default interval.
        const uint32_t n = static_cast<uint32_t>(script.body.size());
        std::vector<uint8_t> reply = { uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n) };
        reply.insert(reply.end(), script.body.begin(), script.body.end());
        for (uint8_t byte : reply) {
            // Pacing is the behaviour under test; a sender that gave up ends the loop.
            if (!connection->send(&byte, 1))
                break;
            std::this_thread::sleep_for(script.dribbleInterval);
        }
        connection->drain();
        break;
    }
    case PinCodeScript::Action::Silent:
        connection->drain();
        noteSenderClose(*connection);
        break;
    case PinCodeScript::Action::Close:
        connection->close();
        break;
    }
}

} // namespace kestro::emu
