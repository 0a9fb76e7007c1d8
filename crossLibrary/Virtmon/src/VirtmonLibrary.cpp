// Load and unload of the shared library: its log file lives beside the host program.
#include "VirtmonLog.h"

namespace {

__attribute__((constructor)) void OpenLibraryLog()
{
    VirtmonLog::Process().Open(HostProgramDirectory() + "/vMonitorlog.log");
}

__attribute__((destructor)) void CloseLibraryLog()
{
    VirtmonLog::Process().Close();
}

} // namespace
