// The window's display bookkeeping on Linux takes the X server's monitors with the EDID model
// numbers of their outputs, and each monitor's screenshot from the screen at its place. Runs
// under its own Xvfb (xvfb-run) with Qt on `xcb`, so Qt sees the same monitors.
#include <QApplication>

#include <gtest/gtest.h>

#include "InkPrefs.h"

// Xlib after Qt, gtest and the window: its macros (None, Bool, Status) break their headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <vector>

namespace {

// Paints a rectangle of the root window in one colour (TrueColor: 0xRRGGBB).
void PaintRoot(::Display* dpy, int x, int y, unsigned w, unsigned h, unsigned long rgb) {
    const Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    XSetForeground(dpy, gc, rgb);
    XFillRectangle(dpy, root, gc, x, y, w, h);
    XFreeGC(dpy, gc);
    XSync(dpy, False);
}

TEST(PaneX11Displays, MonitorsWithTheirModelNumbersReachTheDisplayList) {
    ASSERT_EQ(std::system("xrandr --setmonitor Left 1280/338x1080/285+0+0 none"), 0);
    ASSERT_EQ(std::system("xrandr --setmonitor '*Main' 1920/508x1080/286+1280+0 screen"), 0);
    ::Display* client = XOpenDisplay(nullptr);
    ASSERT_TRUE(client);
    XRRScreenResources* res = XRRGetScreenResources(client, DefaultRootWindow(client));
    ASSERT_TRUE(res && res->noutput > 0);
    std::vector<unsigned char> edid(128, 0);
    edid[10] = 0x01;  // product code 0x1601, little-endian
    edid[11] = 0x16;
    XRRChangeOutputProperty(client, res->outputs[0], XInternAtom(client, "EDID", False), XA_INTEGER,
                            8, PropModeReplace, edid.data(), static_cast<int>(edid.size()));
    XRRFreeScreenResources(res);
    XSync(client, False);

    ink::prefs::InkPrefs prefs;
    prefs.GetMonitorInfo();
    const auto& list = prefs.m_PhysicsMonitorList;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].m_DisplayModelNumber, 0x1601u);
    EXPECT_EQ(list[0].m_DisplayRect, QRectF(0, 0, 1920, 1080)) << "the primary comes first";
    EXPECT_EQ(list[1].m_DisplayModelNumber, 0u);
    EXPECT_EQ(list[1].m_DisplayRect, QRectF(-1280, 0, 1280, 1080));
    EXPECT_NE(list[0].m_DisplayID, list[1].m_DisplayID);
    EXPECT_EQ(prefs.m_SystemAllMonitor.m_DisplayRect, QRectF(-1280, 0, 3200, 1080));

    // Qt lists the monitors in its own order; each screenshot must still show its monitor
    // (root x 0…1279 blue for "Left", 1280… green for the primary).
    PaintRoot(client, 0, 0, 1280, 1080, 0x0000ff);
    PaintRoot(client, 1280, 0, 1920, 1080, 0x00ff00);
    prefs.GetMonitorInfo();
    ASSERT_EQ(list.size(), 2u);
    ASSERT_EQ(list[0].m_ScreenImage.size(), QSize(1920, 1080));
    ASSERT_EQ(list[1].m_ScreenImage.size(), QSize(1280, 1080));
    EXPECT_EQ(list[0].m_ScreenImage.pixel(10, 10) & 0xffffffu, 0x00ff00u);
    EXPECT_EQ(list[1].m_ScreenImage.pixel(10, 10) & 0xffffffu, 0x0000ffu);
    XCloseDisplay(client);
}

}  // namespace

int main(int argc, char** argv) {
    ::unsetenv("INK_PLATFORM");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
