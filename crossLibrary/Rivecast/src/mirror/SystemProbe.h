// The system probe's version line: the build number read from the version command's output
// decides window capture through Grabwin and the window-size watcher.
#pragma once

#include <string>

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
