// Process-wide values of the main program, set before main runs. Written on the GUI thread
// before any other thread exists, or only ever used there.
#pragma once

#include "Deployment.h"

#include <QString>

#include <atomic>

class ProgramStatusRecord;

// Chosen UI language: 0 English, 1 Simplified Chinese, 2 Traditional Chinese.
extern int g_languageIndex;

// The update road's texts (package, unpack folder, installer).
extern QString g_updateUnzipDir;
extern QString g_updatePackagePath;
extern QString g_updateInstallerPath;

constexpr int kDefaultRemoteServicePort = 10022;
extern int g_remoteServicePort;

// Debug log switches: both set once, in test mode, and read on every thread that logs.
extern std::atomic<bool> g_logEnabled;
extern std::atomic<bool> g_logTimestamp;

// Flags backed by "Kestro.txt".
extern bool g_showUpdateTips;
extern bool g_showCloseTips;
extern bool g_exitOnClose;
extern bool g_mixedPinCodeMode;

extern ProgramStatusRecord* g_statusRecord;

// The share target the main window chose.
extern int g_selectedScreenIndex;
extern int g_selectedWindowId;
