// gtest before Xlib: Xlib's macros (None, Bool, Status) break gtest's headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PollRunLoop.h"
#include "platform/linux/ProcDesktop.h"
#include "platform/linux/X11Desktop.h"
#include "platform/linux/XRandRRotation.h"

namespace {

using namespace ink::platform;
using namespace ink::platform::linux_backend;

// An Xvfb of its own on a display number that no other server holds, ended with the test.
// Tests run in parallel: a number is tried, and the next one if that server gives up (its
// lock was taken meanwhile) before it accepts connections.
class Xvfb {
  public:
    // Tries up to 40 display numbers in turn. When none of them yields a working server, or fork
    // fails, m_Name stays empty, and the fixture's SetUp turns that into a test failure.
    Xvfb() {
        // Spreads parallel test processes over the numbers: pid 1234 gives 234 * 4 + 200 = 1136
        // and tries 1136 to 1175. Ranges of neighbouring pids overlap, so this makes collisions
        // rarer but does not rule them out.
        const int first = 200 + static_cast<int>(::getpid() % 500) * 4;
        for (int n = first; n < first + 40 && m_Name.empty(); ++n) {
            const std::string name = ":" + std::to_string(n);
            // An existing lock file rules the number out without starting a server. The lock can
            // still appear after this check, which WaitUntilServing has to notice.
            if (::access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0)
                continue;
            // If Xvfb cannot be executed, the child exits with 127. The parent sees that as a
            // server that gave up and moves on to the next number.
            m_Pid = ::fork();
            if (m_Pid == 0) {
                ::unsetenv("LD_PRELOAD");  // the umockdev preload is for the test process only
                ::execlp("Xvfb", "Xvfb", name.c_str(), "-noreset", "-nolisten", "tcp", "-screen",
                         "0", "3200x1080x24", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (m_Pid < 0)
                return;
            if (WaitUntilServing(name)) {
                m_Name = name;
            } else {
                // A server that still runs but never answered must be gone before the next fork
                // overwrites m_Pid, or nothing would end it.
                Stop();
            }
        }
    }
    ~Xvfb() { Stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& Name() const { return m_Name; }
    // Runs an X client program (xrandr) against this server.
    int Run(const std::string& command) const {
        // The command goes through a shell, so its special characters need quoting. The result is
        // the wait status: 0 means the program ran and succeeded. The DISPLAY setting holds for
        // this one command only.
        return std::system(("DISPLAY=" + m_Name + " " + command + " >/dev/null 2>&1").c_str());
    }

  private:
    // Our server accepts connections, and is still running (a server that lost the race for
    // the number exits).
    bool WaitUntilServing(const std::string& name) {
        // 250 rounds of 20 ms give the server about five seconds, plus the time the connection
        // attempts take.
        for (int i = 0; i < 250; ++i) {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended.
            // The child is then reaped, so the pid is forgotten to keep Stop from signalling it.
            if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Pid = -1;
                return false;
            }
            // A successful connection does not prove that our server answered: another one may
            // have taken the same number.
            if (::Display* d = XOpenDisplay(name.c_str())) {
                XCloseDisplay(d);
                ::usleep(50000);
                // After the pause a server that lost the number has had time to exit, so a child
                // that still runs is taken as the one that answered.
                return ::waitpid(m_Pid, &status, WNOHANG) == 0;
            }
            ::usleep(20000);
        }
        return false;
    }
    void Stop() {
        // The guard matters: kill with -1 would signal every process the user may signal. Waiting
        // after the signal leaves no zombie and ensures that the server has ended on return.
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGTERM);
            ::waitpid(m_Pid, nullptr, 0);
        }
        m_Pid = -1;
    }

    pid_t m_Pid = -1;
    // Set only after a server has accepted a connection; empty means there is no usable server.
    std::string m_Name;
};

// Builds a 128-byte block with the fixed EDID header and the code in bytes 10 and 11, low byte
// first: 0x1601 is stored as 0x01, 0x16. Everything else stays zero, the checksum too.
std::vector<unsigned char> EdidWithProductCode(std::uint16_t code) {
    std::vector<unsigned char> edid(128, 0);
    const unsigned char header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    edid[10] = static_cast<unsigned char>(code & 0xFF);
    edid[11] = static_cast<unsigned char>(code >> 8);
    return edid;
}

// Works with two connections to one server: client plays the window manager and the applications,
// x is the connection under test. What client changes must be synced before x can be expected to
// see it.
class X11DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start";
        // Two monitors on the one Xvfb output: a 1280-wide one on the left and the primary
        // right of it. Xvfb has no EDID of its own: the test gives its output one.
        ASSERT_EQ(server.Run("xrandr --setmonitor Left 1280/338x1080/285+0+0 none"), 0);
        // The asterisk marks the monitor as primary, and the single quotes keep the shell from
        // expanding it. The size is given as pixels/millimetres; 1280 + 1920 fills the 3200-pixel
        // screen. This monitor owns the output "screen", while Left was given none.
        ASSERT_EQ(server.Run("xrandr --setmonitor '*Main' 1920/508x1080/286+1280+0 screen"), 0);
        client = XOpenDisplay(server.Name().c_str());
        ASSERT_TRUE(client);
        root = DefaultRootWindow(client);
        XRRScreenResources* res = XRRGetScreenResources(client, root);
        ASSERT_TRUE(res && res->noutput > 0);
        const auto edid = EdidWithProductCode(0x1601);
        XRRChangeOutputProperty(client, res->outputs[0], XInternAtom(client, "EDID", False),
                                XA_INTEGER, 8, PropModeReplace, edid.data(),
                                static_cast<int>(edid.size()));
        XRRFreeScreenResources(res);
        // The server gives no order between requests of different connections. This round trip
        // ensures that the EDID is in place before x connects and reads the monitors.
        XSync(client, False);
        x = std::make_unique<X11Connection>(loop, server.Name().c_str());
        ASSERT_TRUE(x->Connected());
    }
    // GoogleTest calls TearDown even after a failed SetUp, so client may still be null here.
    void TearDown() override {
        x.reset();
        if (client)
            XCloseDisplay(client);
    }
    // The window is never mapped; the tests only need it to carry properties. The sync makes it
    // exist on the server before another connection asks about it.
    Window MakeWindow() {
        const Window w = XCreateSimpleWindow(client, root, 0, 0, 10, 10, 0, 0, 0);
        XSync(client, False);
        return w;
    }
    void SetActive(Window w) {
        // Xlib takes format-32 property data as an array of long, which has 8 bytes on 64-bit
        // Linux. A 32-bit variable here would be read past its end.
        const unsigned long value = w;
        XChangeProperty(client, root, XInternAtom(client, "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(client, False);
    }

    // Declared first, so it is destroyed last: both connections are closed before the server is
    // ended.
    Xvfb server;
    ink::test::PollRunLoop loop;
    ::Display* client = nullptr;
    Window root = 0;
    std::unique_ptr<X11Connection> x;
};

TEST_F(X11DesktopTest, MonitorsInGlobalCoordinatesPrimaryFirst) {
    const auto& displays = x->Displays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].bounds.x, 0);
    EXPECT_EQ(displays[0].bounds.y, 0);
    EXPECT_EQ(displays[0].bounds.width, 1920);
    EXPECT_EQ(displays[0].bounds.height, 1080);
    EXPECT_EQ(displays[0].modelNumber, 0x1601u);
    EXPECT_EQ(displays[0].rotation, 0);
    // Global coordinates have their origin at the primary monitor. Main starts at 1280 on the root
    // window, so Left, at 0 there, becomes 0 - 1280 = -1280.
    EXPECT_EQ(displays[1].bounds.x, -1280);
    EXPECT_EQ(displays[1].bounds.width, 1280);
    EXPECT_EQ(displays[1].modelNumber, 0u) << "a monitor without output has no EDID";

    // The deleter does nothing because the fixture's unique_ptr keeps ownership; a normal
    // shared_ptr would delete the connection a second time.
    X11DisplayService service(std::shared_ptr<X11Connection>(x.get(), [](X11Connection*) {}));
    EXPECT_EQ(service.MainDisplayId(), displays[0].id);
    // The argument caps the list: two monitors exist, one is returned.
    EXPECT_EQ(service.ActiveDisplays(1).size(), 1u);

    const DisplayBounds desktop = x->Desktop();
    EXPECT_EQ(desktop.x, -1280);
    EXPECT_EQ(desktop.width, 3200);
    EXPECT_EQ(desktop.height, 1080);
}

TEST_F(X11DesktopTest, MonitorChangeRunsTheCallbackBeforeAndAfter) {
    std::vector<std::size_t> seen;
    int after = 0;
    // Records the list size at each call, which shows whether the callback ran before or after the
    // list was renewed.
    x->SetChangeCallback([&] { seen.push_back(x->Displays().size()); });
    x->SetAfterChangeListener([&] { ++after; });
    ASSERT_EQ(server.Run("xrandr --delmonitor Left"), 0);
    ASSERT_TRUE(loop.RunUntil([&] { return after > 0; }));
    // At least two calls, not exactly two: the checks rest on the first and the last one and allow
    // others in between.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], 2u) << "the first call sees the old list";
    EXPECT_EQ(seen.back(), 1u);
    EXPECT_EQ(x->Displays()[0].bounds.x, 0);
    // Main still lies at 1280 on the root window, so the root's left edge stays at -1280 although
    // no monitor covers that part any more.
    EXPECT_EQ(x->Desktop().x, -1280) << "the root window still starts left of the primary";
}

TEST_F(X11DesktopTest, CursorInGlobalCoordinates) {
    // With None as source window the pointer moves to an absolute place on the root. Root x 1300
    // less the primary's 1280 gives 20.
    XWarpPointer(client, None, root, 0, 0, 0, 0, 1300, 500);
    XSync(client, False);
    const CursorPosition p = x->Cursor();
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 500);
}

TEST_F(X11DesktopTest, FrontApplicationFromWmClassThenPid) {
    EXPECT_FALSE(x->FrontApplicationName()) << "no active window";

    const Window krita = MakeWindow();
    // XClassHint has non-const fields, but XSetClassHint only reads them. The first string is the
    // instance name, the second the class; the test expects the class, "Krita".
    XClassHint hint{const_cast<char*>("krita"), const_cast<char*>("Krita")};
    XSetClassHint(client, krita, &hint);
    SetActive(krita);
    EXPECT_EQ(x->FrontApplicationName(), "Krita");

    // This window has no WM_CLASS, so the name has to come from the process id, here the test's
    // own.
    const Window bare = MakeWindow();
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(client, bare, XInternAtom(client, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    SetActive(bare);
    EXPECT_EQ(x->FrontApplicationName(), ExecutableName(::getpid()));
    // Pins the full program name, so renaming the test binary breaks this line. Its 19 characters
    // exceed the 15 that the kernel keeps in /proc/<pid>/comm, so a truncated name would fail.
    EXPECT_EQ(x->FrontApplicationName(), "linux_backend_tests");
}

// Xvfb's one CRTC offers only the upright rotation: a turn is refused cleanly, and the
// upright one is set again on the monitor found by model number or by id.
TEST_F(X11DesktopTest, RotationReachesTheCrtcOfTheMatchingMonitor) {
    const std::uint32_t mainId = x->Displays()[0].id;
    const std::uint32_t leftId = x->Displays()[1].id;
    const char* name = server.Name().c_str();
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(client, root);
    ASSERT_TRUE(res && res->ncrtc > 0);
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(client, res, res->crtcs[0]);
    ASSERT_TRUE(crtc);
    // Asks the server what it offers, so the 90-degree case expects 0 where turning is possible
    // and -3 where it is not.
    const bool turns = (crtc->rotations & RR_Rotate_90) != 0;
    XRRFreeCrtcInfo(crtc);
    XRRFreeScreenResources(res);

    struct Case {
        std::uint32_t display;
        double degrees;
        int expected;
    };
    // The display is given as a model number or as an id. The test expects -3 for an angle that
    // cannot be set, such as 45, and -2 when no CRTC belongs to the display.
    const Case cases[] = {
        {0x1601u, 0, 0},
        {mainId, 0, 0},
        {mainId, 45, -3},
        {0xBEEFu, 0, -2},
        {leftId, 0, -2},  // a monitor without output has no CRTC
        {0x1601u, 90, turns ? 0 : -3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XRandRSetRotation(c.display, c.degrees, name), c.expected)
            << c.display << " " << c.degrees;
    EXPECT_EQ(XRandRSetRotation(0x1601u, 0, ":9999"), -1) << "no server";
}

// A 1920 x 1080 display right of a 1280 x 1024 one, turned upright, needs a 2360-pixel-wide
// and 1920-pixel-high screen; the screen always starts at 0,0.
TEST(XRandRScreenArea, HoldsEveryCrtc) {
    // The pair reaches 1280 + 1080 = 2360 to the right and max(1024, 1920) = 1920 down.
    const CrtcArea side{0, 0, 1280, 1024}, turned{1280, 0, 1080, 1920}, offset{100, 50, 10, 10};
    const CrtcArea pair[] = {side, turned};
    const CrtcArea got = ScreenAreaFor(pair, 2);
    EXPECT_EQ(got.width, 2360);
    EXPECT_EQ(got.height, 1920);
    // A single area away from the origin still counts from 0,0: 100 + 10 = 110 wide and 50 + 10 =
    // 60 high, not 10 by 10.
    const CrtcArea alone = ScreenAreaFor(&offset, 1);
    EXPECT_EQ(alone.width, 110);
    EXPECT_EQ(alone.height, 60);
    EXPECT_EQ(ScreenAreaFor(nullptr, 0).width, 0);
}

TEST(X11Edid, ProductCodeIsBytesTenAndElevenLittleEndian) {
    const auto edid = EdidWithProductCode(0xA1B2);
    EXPECT_EQ(EdidProductCode(edid.data(), edid.size()), 0xA1B2u);
    // Eleven bytes end at index 10, so the high byte is missing and the result is 0, the same
    // value as for no EDID at all.
    EXPECT_EQ(EdidProductCode(edid.data(), 11), 0u);
    EXPECT_EQ(EdidProductCode(nullptr, 0), 0u);
}

TEST(X11Connection, WithoutServerEverythingIsEmpty) {
    ink::test::PollRunLoop loop;
    X11Connection x(loop, ":4095");
    EXPECT_FALSE(x.Connected());
    EXPECT_TRUE(x.Displays().empty());
    EXPECT_FALSE(x.FrontApplicationName());
    EXPECT_EQ(x.Cursor().x, 0);
    // A failed connection must leave nothing registered in the run loop.
    EXPECT_EQ(loop.SourceCount(), 0u);
}

}  // namespace
