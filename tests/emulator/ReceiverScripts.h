// Scripts of a receiver's connect-time behaviour on top of ControlReceiver and PinCodeServer:
// its authentication type and answers, the operator's authorisation wait, share refusals and
// a PIN-code server's candidate addresses.
#pragma once

#include "ControlReceiver.h"
#include "PinCodeServer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::emu {

// Control request codes of the sender.
enum SenderRequest : uint8_t {
    kStartShareRequest = 1,
    kAuthenticateTypeRequest = 25,
    kPasswordRequest = 26,
    kPinCodeRequest = 35,
    kParameterEndRequest = 41,
    kCancelAuthorizeWaitingRequest = 55,
};

// Authentication types as the receiver reports them (any value but 0 asks for a secret).
enum AuthenticationType : uint8_t { kNoAuthentication = 0, kPasswordAuthentication = 2 };

// The receiver's reasons in a start-share refusal; 24 asks the sender to wait for the operator.
enum ShareRefusal : int32_t { kRefusedBusy = 2, kRefusedWaitForOperator = 24 };

// Answers request 25 with this type at every connect.
void SetAuthenticationType(ControlReceiver& receiver, AuthenticationType type);
// Answers every password (26) or PIN (35) with acceptance or refusal.
void SetPasswordAnswer(ControlReceiver& receiver, bool accept);
void SetPinCodeAnswer(ControlReceiver& receiver, bool accept);
// Closes the connection when the sender ends its settings exchange (request 41): the sender
// never becomes ready.
void CloseDuringHandshake(ControlReceiver& receiver);

// Answers every start-share request (1) with a refusal (response 1, status 0) and the reason.
void RefuseShareStarts(ControlReceiver& receiver, int32_t reason);
// Refuses a share (response 1, status 0) with the reason, unasked.
bool SendShareRefusal(ControlReceiver& receiver, int32_t reason);
// The operator's answer to the authorisation wait (command 96).
bool SendAuthorizeResult(ControlReceiver& receiver, bool granted);

// The secret text of a password (26) or PIN (35) request: byte 0 its length, then the characters.
std::string SecretOf(const ControlPacketRecord& request);

// A PIN-code server reply carrying these candidate addresses and receiver facts.
PinCodeScript CandidateReply(const std::vector<std::string>& candidates, const std::string& name,
                             const std::string& version);
// A reply with another status (3: code not registered, 2: failure).
PinCodeScript StatusReply(uint8_t status);

} // namespace kestro::emu
