// The update road's texts for programs built without the program core (the library's tests,
// fuzz target and benchmark). The main program has them from the core.
#include "UpdateCore.h"

QString g_updatePackagePath;
QString g_updateUnzipDir;
QString g_updateInstallerPath;
