// The engine's one log function: every line goes to the optional log file and, through the
// level filter, to the host's log slot.
#pragma once

// Logs one line at level 1 to 3.
void WriteLog(const char* text, int level);
// Formats printf-style into a bounded buffer, then WriteLog.
void WriteLogFormat(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
