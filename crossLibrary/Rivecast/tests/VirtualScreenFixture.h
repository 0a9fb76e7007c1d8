// The virtual extended screen's tests: a private display driver run in the test process, a recorded display
// topology, and the sandbox's Xvfb with one 1920x1080 monitor.
#pragma once

#include <gtest/gtest.h>

#include "display/DisplayTopology.h"
#include "display/Monitors.h"
#include "display/VirtualDisplayProtocol.h"
#include "display/WindowsVirtualScreen.h"
#include "driver/DisplayDriver.h"
#include "TestPainter.h"
#include "version/VersionProfile.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace virtualscreentest {

using namespace kestro::platform;
namespace vdd = kestro::platform::vdd;

// A comparison that holds adds 1 and one that fails adds 0, so an empty list gives 0.
inline size_t CountCode(const std::vector<DisplayDriver::Request>& requests, uint32_t code)
{
    size_t n = 0;
    for (const auto& r : requests)
        n += r.code == code;
    return n;
}

class VirtualExtendedScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in both names keeps test processes that run at the same time from sharing
        // a socket or a section.
        const std::string id = std::to_string(getpid());
        devicePath = "/tmp/kestro-vdd-" + id + ".sock";
        sectionName = "/kestro-vdd-" + id;
        setenv("VIRTMON_DEVICE_PATH", devicePath.c_str(), 1);
        setenv("VIRTMON_SECTION_NAME", sectionName.c_str(), 1);
        // These tests start the driver themselves, or want none.
        setenv("VIRTMON_DRIVER_PROGRAM", "", 1);
        kestro::test::ResetMonitors();
        ASSERT_EQ(std::system("xrandr --setmonitor PRIMARY-1 1920/508x1080/286+0+0 screen >/dev/null"), 0);
        // The test keeps a reference of its own, so it can read Calls() on the topology the engine
        // was handed.
        fake = std::make_shared<FakeDisplayTopology>();
        SetDisplayTopology(fake);
    }
    void TearDown() override
    {
        // The engine's screen is one per process and outlives the test. It is stopped while the
        // driver, the version override and the fake topology are still in place, so its last calls
        // still reach them.
        WindowsVirtualScreen::Instance()->Stop();
        driver.reset();
        ClearVersionProfileOverride();
        SetDisplayTopology(nullptr);
        kestro::test::ResetMonitors();
    }
    void StartDriver(DisplayDriver::Knobs knobs = {})
    {
        driver = std::make_unique<DisplayDriver>(devicePath, sectionName);
        // The knobs go in before Start, so they hold from the driver's first request.
        driver->SetKnobs(knobs);
        ASSERT_TRUE(driver->Start());
    }
    std::string devicePath, sectionName;
    std::shared_ptr<FakeDisplayTopology> fake;
    std::unique_ptr<DisplayDriver> driver;
};

} // namespace virtualscreentest
