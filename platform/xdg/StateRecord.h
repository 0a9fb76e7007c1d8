// Records that must outlive a crash (a default sink switched, a screen grown) are kept in the
// user's state folder, so that the next start can undo what the last one left.
#pragma once

#include <cstdlib>
#include <string>

namespace kestro::platform {

// $XDG_STATE_HOME/kestro/<file>, else ~/.local/state/kestro/<file>; empty without either.
inline std::string StateRecordPath(const std::string& file)
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return std::string(state) + "/kestro/" + file;
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return std::string(home) + "/.local/state/kestro/" + file;
    return {};
}

} // namespace kestro::platform
