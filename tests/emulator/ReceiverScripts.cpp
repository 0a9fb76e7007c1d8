#include "ReceiverScripts.h"

#include <algorithm>

namespace kestro::emu {

void SetAuthenticationType(ControlReceiver& receiver, AuthenticationType type)
{
    receiver.setAnswer(kAuthenticateTypeRequest, ControlAnswer::respond(1, { type }));
}

void SetPasswordAnswer(ControlReceiver& receiver, bool accept)
{
    receiver.setAnswer(kPasswordRequest, ControlAnswer::respond(accept ? 1 : 0));
}

void SetPinCodeAnswer(ControlReceiver& receiver, bool accept)
{
    receiver.setAnswer(kPinCodeRequest, ControlAnswer::respond(accept ? 1 : 0));
}

void CloseDuringHandshake(ControlReceiver& receiver)
{
    receiver.setAnswer(kParameterEndRequest, ControlAnswer::close());
}

void RefuseShareStarts(ControlReceiver& receiver, int32_t reason)
{
    receiver.setAnswer(kStartShareRequest, ControlAnswer::respondValue(0, reason));
}

bool SendShareRefusal(ControlReceiver& receiver, int32_t reason)
{
    const auto v = static_cast<uint32_t>(reason);
    // Low byte first: reason 24 goes out as 18 00 00 00. The unsigned copy keeps the shifts well
    // defined for negative reasons.
    return receiver.sendResponse(kStartShareRequest, 0,
                                 { uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) });
}

bool SendAuthorizeResult(ControlReceiver& receiver, bool granted)
{
    // Refusal is the value 2, not 0.
    return receiver.sendCommand(96, { static_cast<uint8_t>(granted ? 1 : 2) });
}

std::string SecretOf(const ControlPacketRecord& request)
{
    const uint8_t* payload = request.payload();
    // Byte 0 is capped at 11, so a stated length of 200 still yields 11 characters.
    const size_t length = std::min<size_t>(payload[0], 11);
    return std::string(reinterpret_cast<const char*>(payload + 1), length);
}

PinCodeScript CandidateReply(const std::vector<std::string>& candidates, const std::string& name,
                             const std::string& version)
{
    PinCodeResponse response;
    response.ipList = candidates;
    response.name = name;
    response.version = version;
    PinCodeScript script;
    script.body = BuildPinCodeResponse(response);
    return script;
}

PinCodeScript StatusReply(uint8_t status)
{
    PinCodeResponse response;
    response.status = status;
    PinCodeScript script;
    script.body = BuildPinCodeResponse(response);
    return script;
}

} // namespace kestro::emu
