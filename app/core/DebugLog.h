// The main program's one log function, and the name the sender introduces itself with.
#pragma once

#include <QString>

// Writes the message to Qt's debug output, only in test mode; any thread.
void DebugLog(const QString& message);

// USERNAME from the environment, else what "whoami" prints (at most 30 s), else "User".
QString GetCurrentUserName();
