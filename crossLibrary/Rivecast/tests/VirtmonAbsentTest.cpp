// The virtual extended screen on a system without the Virtmon library. The binary is linked
// with every dlopen of its own code routed through the one below, which fails for that library
// as the system's loader does when it is not installed; the engine's code is the shipped one.
#include "VirtualScreenFixture.h"

#include <dlfcn.h>

#include <cstring>

extern "C" void* __real_dlopen(const char* file, int mode);

extern "C" void* __wrap_dlopen(const char* file, int mode)
{
    if (file && std::strstr(file, "libVirtmon.so")) {
        // As the loader fails: the next dlerror tells why.
        return __real_dlopen("/nonexistent/libVirtmon.so", mode);
    }
    return __real_dlopen(file, mode);
}

using namespace virtualscreentest;

TEST_F(VirtualExtendedScreen, MissingLibraryFallsBackToTheExtendTopology)
{
    StartDriver();
    WindowsVirtualScreen::Instance()->Start(0);
    EXPECT_TRUE(driver->Requests().empty());
    EXPECT_EQ(fake->Calls(), (std::vector<std::string>{"extend"}));
    EXPECT_EQ(WindowsVirtualScreen::Instance()->ChosenIndex(), 0);
    WindowsVirtualScreen::Instance()->Stop();
    EXPECT_EQ(fake->Calls(), (std::vector<std::string>{"extend", "internal"}));
}
