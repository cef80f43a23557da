// inkctl's commands against the service core on the in-process transport: output, exit
// statuses and messages.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "HostFixture.h"
#include "Inkctl.h"

namespace ink::host::test {
namespace {

struct InkctlFixture : ::testing::Test {
    Service service;
    std::ostringstream out;
    std::ostringstream err;

    void SetUp() override {
        // The event side is opened on the center before the service itself, so it is in place when
        // the first tablet is plugged in.
        service.events.Open(service.center, {});
        service.Open();
    }
    int Run(const std::vector<std::string>& args) {
        // Both streams are emptied first, so a check after Run sees only the output of that one
        // command.
        out.str("");
        err.str("");
        // Runs the command inside the test process on the service's own transport; the return
        // value is the exit status.
        return inkctl::Run(args, *service.sim.transport, out, err);
    }
    // Returns the handle at index 0, so it is right only for the first tablet of a test.
    DeviceHandle Plug() {
        service.Plug(PenTablet(0x0002));
        return service.center.FindDevicePtr(0)->DevicePtr();
    }
};

TEST_F(InkctlFixture, ListAndShow) {
    EXPECT_EQ(Run({"list"}), 0);
    // No tablets is a valid answer: status 0 and no output.
    EXPECT_EQ(out.str(), "");
    const DeviceHandle h = Plug();
    EXPECT_EQ(Run({"list"}), 0);
    EXPECT_EQ(out.str(), "0\t" + std::to_string(h) + "\t0x3d5b:0x0002\tTest Tablet Pen\n");

    // Without an index or handle the command takes the tablet at index 0.
    EXPECT_EQ(Run({"show", "--json"}), 0);
    const std::string json = out.str();
    EXPECT_NE(json.find("\"handle\": \"" + std::to_string(h) + "\""), std::string::npos);
    EXPECT_NE(json.find("\"width\": 15240"), std::string::npos);
    EXPECT_NE(json.find("\"profiles\": ["), std::string::npos);
    // The same argument position takes an index or a handle; here it is the handle.
    EXPECT_EQ(Run({"show", std::to_string(h)}), 0);
    EXPECT_NE(out.str().find("name: Test Tablet Pen\n"), std::string::npos);
    EXPECT_NE(out.str().find("hardware:\n  width: 15240\n"), std::string::npos);
}

// set changes only the fields it names; show reports them.
TEST_F(InkctlFixture, SetThenShow) {
    Plug();
    CTablet& t = *service.center.FindDevicePtr(0);
    // Set directly on the tablet as a marker. The first set command does not name the rate, so it
    // must still be 3 afterwards.
    t.MouseRate = 3;
    ASSERT_EQ(Run({"set", "workarea=0,0,15200,9500", "mode=mouse", "orientation=180",
                   "pen=0.1,0.4,0.6,0.9"}),
              0)
        << err.str();
    EXPECT_EQ(t.WorkAreaRight, 15200.0f);
    EXPECT_EQ(t.TabletWorkMode, 0);
    EXPECT_EQ(t.TabletWorkOrientation, 180);
    EXPECT_EQ(t.MouseRate, 3);
    // The four pen values are PLeft, PMiddleX, PMiddleY and PRight, so PMiddleY is the third.
    EXPECT_FLOAT_EQ(t.PMiddleY, 0.6f);
    ASSERT_EQ(Run({"set", "0", "screenmap=0,10,20,1910,1070", "rate=9"}), 0) << err.str();
    // The left edge is the second number of screenmap.
    EXPECT_EQ(t.MonitorLeft, 10);
    EXPECT_EQ(t.MouseRate, 9);
    EXPECT_EQ(Run({"show"}), 0);
    // Combines both commands: the area, orientation and mode come from the first, rate 9 from the
    // second.
    EXPECT_NE(out.str().find("workArea:\n  left: 0\n  top: 0\n  right: 15200\n  bottom: 9500\n"
                             "  orientation: 180\n  mode: mouse\n  rate: 9\n"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(Run({"restore", "pen"}), 0) << err.str();
    // The command is well formed but names a profile that does not exist, hence 1 and not 2.
    EXPECT_EQ(Run({"restore", "hotkeys", "--profile", "4"}), 1);
    EXPECT_EQ(err.str(), "inkctl: no profile 4\n");
}

TEST_F(InkctlFixture, DisplaysAndSave) {
    Plug();
    EXPECT_EQ(Run({"displays"}), 0);
    EXPECT_EQ(out.str(), "0\t0 0 1920 1080\n");
    EXPECT_EQ(Run({"save", "0"}), 0);
}

// Failures: a one-line message and the documented status.
TEST_F(InkctlFixture, Errors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 2 stands for arguments that make no sense, 1 for a sensible request that cannot be
    // met. With no tablet plugged in, the missing tablet is reported before the unknown setting
    // colour.
    const Case cases[] = {
        {{"show"}, 1, "inkctl: no tablet at index 0\n"},
        {{"show", "4097000"}, 1, "inkctl: no tablet with handle 4097000\n"},
        {{"show", "tablet"}, 2, "inkctl: not a tablet index or handle: tablet\n"},
        {{"frobnicate"}, 2, "inkctl: unknown command: frobnicate (see inkctl --help)\n"},
        {{"show", "--yaml"}, 2, "inkctl: unknown or incomplete option: --yaml\n"},
        {{"set", "0", "colour=red"}, 1, "inkctl: no tablet at index 0\n"},
        {{"restore", "0"},
         2,
         "inkctl: restore needs one of: pen workarea screenmap calibration penbuttons hotkeys "
         "softkeys dials touch\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(Run(c.args), c.status);
        EXPECT_EQ(err.str(), c.message);
    }
    Plug();
    // With a tablet present the same setting now gets as far as the check of its name, and the
    // status changes from 1 to 2.
    EXPECT_EQ(Run({"set", "colour=red"}), 2);
    EXPECT_EQ(err.str(), "inkctl: unknown setting: colour\n");
    // 9 was accepted in the test above; 11 is refused as a value, with the name of the setting in
    // the message.
    EXPECT_EQ(Run({"set", "rate=11"}), 2);
    EXPECT_EQ(err.str(), "inkctl: bad value for rate: 11\n");

    service.sim.transport->Close();
    EXPECT_EQ(Run({"list"}), 1);
    EXPECT_EQ(err.str(), "inkctl: the service InkHost is not running\n");
    // Help needs no service, so it succeeds on the closed transport.
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out.str().find("usage: inkctl"), std::string::npos);
}

TEST(InkctlWatch, LineHasMessageThenKeys) {
    // The value of msg comes first without its key, the other pairs follow as key=value. The name
    // of the notification does not appear in the line.
    EXPECT_EQ(
        inkctl::WatchLine("OnTabletDriverMessage", {{"msg", "addTablet"}, {"TabletPtr", "4096"}}),
        "addTablet TabletPtr=4096");
    // With msg alone the line has no trailing space.
    EXPECT_EQ(inkctl::WatchLine("OnTabletDriverMessage", {{"msg", "workAreaPointComing"}}),
              "workAreaPointComing");
}

}  // namespace
}  // namespace ink::host::test
