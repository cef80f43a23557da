/*
 * Fills a Platform over an empty testbed, with DISPLAY naming a display that is expected not to
 * answer, and checks that the services are set and report nothing found instead of failing.
 * DISPLAY belongs to the whole process, so it is restored once the Platform has gone out of scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "MockTestbed.h"
#include "PollRunLoop.h"
#include "platform/linux/LinuxPlatform.h"

namespace {

using namespace ink::platform;

// On a machine without tablets, uinput and X server the bundle is complete and inert.
TEST(FillLinuxPlatform, FillsEveryLinuxServiceAndRunsWithoutDevices) {
    ink::test::MockTestbed bed;
    const char* display = std::getenv("DISPLAY");
    // Copied because setenv() may invalidate the pointer that getenv() returned; an unset variable
    // is told apart by the null display.
    const std::string saved = display ? display : "";
    ::setenv("DISPLAY", ":4094", 1);
    {
        Platform p;
        p.runLoop = std::make_unique<ink::test::PollRunLoop>();
        linux_backend::FillLinuxPlatform(p);
        ASSERT_TRUE(p.devices && p.usb && p.hid && p.events && p.displays && p.cursor &&
                    p.frontApplication && p.processes && p.launcher);
        int matched = 0;
        EXPECT_TRUE(p.devices->Start([&] { ++matched; }));
        HidServiceId id = 0;
        EXPECT_EQ(p.devices->Next(id), MatchResult::Empty);
        EXPECT_FALSE(p.events->Connect());
        EXPECT_TRUE(p.displays->ActiveDisplays(10).empty());
        EXPECT_FALSE(p.frontApplication->Name());
        EXPECT_FALSE(p.processes->RunningProcessNames().empty());
        p.devices->Stop();
    }
    if (display) {
        ::setenv("DISPLAY", saved.c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

}  // namespace
