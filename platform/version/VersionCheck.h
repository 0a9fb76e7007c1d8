// Every decision the engine takes on the system version: comparisons of the version profile,
// and the build rule read from the version command's last line.
#pragma once

#include <string>

namespace kestro::platform {

// Compares major, then minor, then service-pack major of the current profile.
bool IsWindowsVersionAtLeast(unsigned major, unsigned minor, unsigned servicePackMajor);
// Exactly version 10.0 (which includes Windows 11).
bool IsWindowsVersion10();
// Version 6.1, where window capture and hardware encoding are not offered.
bool IsWindows7();

struct BuildRule {
    bool grabwinAllowed = false;
    bool watcherEnabled = true;
};

// The third dot-separated field of the line (at most 10 characters): when its first two
// characters read below 20 and the whole below 1904 (an unreadable line reads as 0), the
// watcher runs and Grabwin is not used; otherwise Grabwin is used and the watcher is off.
BuildRule BuildRuleForVersionLine(const std::string& line);

// Runs the version command into a file of its own in the application-data folder, reads it
// line by line (lines of up to 1024 bytes), keeps the last line, deletes the file. Empty when
// nothing could be read.
std::string ReadVersionCommandLine();

} // namespace kestro::platform
