// The engine's one log function: every line goes to the optional log file and, through the
// level filter, to the host's log slot.
#pragma once

// Logs one line at level 1 to 3.
void WriteLog(const char* text, int level);
// Formats printf-style into a bounded buffer, then WriteLog.
void WriteLogFormat(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Opens the level filter: 1 passes level 1, 2 levels 1 and 2, 3 levels 1 to 3; any other
// value closes it. The filter is closed until the first call.
void SetEngineLogLevel(int level);
// Opens (on) or closes the log file that receives every line whatever its level.
// Results: 0 done, -1 null path, -2 a file is already open, -3 the file cannot be opened.
int SetEngineLogFile(bool on, const char* path);

// Debugger-style trace lines of the engine: on stderr when KESTRO_DEBUG_OUTPUT is set.
void WriteDebugOutput(const char* text);
