/*
 * Gives the process-wide values the defaults that hold until something, such as a settings file
 * read by ProgramStatusRecord, writes over them.
 */
#include "AppGlobals.h"

int g_languageIndex = 0;

QString g_updateUnzipDir;
QString g_updatePackagePath;
QString g_updateInstallerPath;

int g_remoteServicePort = kDefaultRemoteServicePort;

std::atomic<bool> g_logEnabled{false};
std::atomic<bool> g_logTimestamp{false};

bool g_showUpdateTips = true;
bool g_showCloseTips = true;
bool g_exitOnClose = true;
bool g_mixedPinCodeMode = false;

ProgramStatusRecord* g_statusRecord = nullptr;

int g_selectedScreenIndex = 0;
int g_selectedWindowId = 0;
