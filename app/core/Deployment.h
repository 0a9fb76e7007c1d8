// Values fixed when an installation is built (KestroDeployment.h), as the program reads them.
// Defined in Deployment.cpp, which each build set compiles with its own header.
#pragma once

#include <QString>

// Never changed; the settings window's reset value.
extern const QString g_defaultRemoteServiceHost;
// Starts as a copy of the default; the settings file and window change it.
extern QString g_remoteServiceHost;

namespace deployment {
extern const char kTestModeCode[];
} // namespace deployment
