// The first part of every receiver session: who we are, where the PIN-code server is, the
// status word and the texts of the connect in progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The PIN-code server used when the host gives none (a deployment setting).
extern const char* const kDefaultPinServerHost;
constexpr int kDefaultPinServerPort = 10022;

// How the receiver being connected was found.
enum ConnectKind : int { ConnectKindNone = 0, ConnectKindAddress = 1, ConnectKindCode = 2 };

struct SessionSettings {
    SessionSettings();

    // Set on the host thread before any protocol thread runs; read-only afterwards, except
    // through ClientDealer, which guards the texts below that change during a connect.
    std::string userName;
    std::string ownIp;
    std::atomic<uint32_t> status{0};
    std::string pinServerHost = kDefaultPinServerHost;
    int pinServerPort = kDefaultPinServerPort;
    std::atomic<int> connectKind{ConnectKindNone};
    std::string enteredText; // guarded by ClientDealer::textMutex
    std::string receiverIp;  // guarded by ClientDealer::textMutex
};

// The login name of the effective user (passwd entry, then $USER); empty when neither is known.
std::string SystemUserName();
// The PC's own IPv4 address: the first address of the first interface that is up, loopback
// last; "192.168.0.0" when there is none.
std::string OwnIpAddress();
