// The test sandbox: a private network namespace holding only loopback and our veth pair.
#pragma once

#include <string>

namespace kestro::test {

// The sandbox's adapter addresses (see tools/sandbox.sh).
inline constexpr const char* kSandboxAddressA = "10.213.0.1";
inline constexpr const char* kSandboxAddressB = "10.213.0.2";
inline constexpr const char* kSandboxBroadcast = "10.213.0.255";

// True when every network interface of this process is loopback or one of the sandbox's veth pair.
bool InsideSandbox(std::string* why = nullptr);

// Exits the process with a message when not inside the sandbox.
void RequireSandbox();

} // namespace kestro::test
