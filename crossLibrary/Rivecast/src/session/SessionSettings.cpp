/*
 * Supplies the defaults a session's settings start with: the user's login name, the PC's own
 * address and the PIN-code server host.
 */
#include "session/SessionSettings.h"

#include "net/NetworkAdapters.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#ifndef KESTRO_PIN_SERVER_HOST
#define KESTRO_PIN_SERVER_HOST "pincode.kestro.invalid"
#endif
const char* const kDefaultPinServerHost = KESTRO_PIN_SERVER_HOST;

std::string SystemUserName()
{
    std::vector<char> buffer(1024);
    passwd entry {};
    passwd* found = nullptr;
    // A user without an entry also yields 0, hence the test of found; the name points into the
    // buffer and is copied on return.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        found->pw_name[0] != '\0')
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

std::string OwnIpAddress()
{
    const auto addresses = kestro::platform::ListLocalIpv4Addresses();
    return addresses.empty() ? std::string("192.168.0.0") : addresses.front();
}

SessionSettings::SessionSettings()
    : userName(SystemUserName()), ownIp(OwnIpAddress())
{
}
