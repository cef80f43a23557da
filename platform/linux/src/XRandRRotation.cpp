/*
 * Turns one display of an X server to a right angle and reports 0 for done, -1 when the server or
 * its RandR data is out of reach, -2 when no output with a CRTC matches, -3 for an unsupported
 * rotation and -4 when the server refuses. The entry point opens its own connection, picks the
 * output, and works on the CRTC that drives it. The screen grows first, then the CRTC turns, then
 * the screen shrinks to fit. Refusals reach the code through a temporary error handler and one
 * shared flag, so requests are synced before that flag is read.
 */
#include "platform/linux/XRandRRotation.h"

#include <algorithm>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/linux/X11Desktop.h"

namespace ink::platform::linux_backend {

namespace {

// Set while a configuration request is in flight; the server's refusal arrives as an error.
bool g_RequestFailed = false;

// Xlib's default handler ends the process on a protocol error; this one lets it carry on. Xlib
// ignores the returned value.
int RecordError(::Display*, XErrorEvent*) {
    g_RequestFailed = true;
    return 0;
}

// Zero can mean "no such rotation" because each RandR rotation is a non-zero bit. The cast drops
// fractions, so 90.7 counts as 90, while 360 and -90 give 0.
Rotation RandRRotation(double degrees) {
    switch (static_cast<int>(degrees)) {
        case 0:
            return RR_Rotate_0;
        case 90:
            return RR_Rotate_90;
        case 180:
            return RR_Rotate_180;
        case 270:
            return RR_Rotate_270;
        default:
            return 0;
    }
}

std::uint32_t OutputModel(::Display* dpy, RROutput output) {
    const Atom edid = XInternAtom(dpy, "EDID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::uint32_t model = 0;
    // The length counts 32-bit units, so 64 asks for at most 256 bytes.
    if (XRRGetOutputProperty(dpy, output, edid, 0, 64, False, False, AnyPropertyType, &type,
                             &format, &items, &after, &data) == Success &&
        data) {
        if (format == 8)
            model = EdidProductCode(data, items);
        XFree(data);
    }
    return model;
}

bool QuarterTurn(Rotation r) {
    return (r & (RR_Rotate_90 | RR_Rotate_270)) != 0;
}

// The CRTC's area once it shows its mode turned by `rotation`.
CrtcArea TurnedArea(const XRRScreenResources* res, const XRRCrtcInfo* crtc, Rotation rotation) {
    // The current area stays as the answer if the CRTC's mode is not in the list.
    CrtcArea area{crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
    for (int i = 0; i < res->nmode; ++i) {
        if (res->modes[i].id != crtc->mode)
            continue;
        const int w = static_cast<int>(res->modes[i].width);
        const int h = static_cast<int>(res->modes[i].height);
        // Mode sizes are unrotated, unlike the CRTC's own width and height: a 1920x1080 mode
        // turned by 90 takes 1080x1920, whatever the rotation was before.
        area.width = QuarterTurn(rotation) ? h : w;
        area.height = QuarterTurn(rotation) ? w : h;
    }
    return area;
}

// The screen area with the turned CRTC in place of its current one.
CrtcArea ScreenAreaAfterTurn(::Display* dpy, XRRScreenResources* res, RRCrtc turned,
                             const CrtcArea& turnedArea) {
    std::vector<CrtcArea> areas;
    for (int i = 0; i < res->ncrtc; ++i) {
        if (res->crtcs[i] == turned) {
            areas.push_back(turnedArea);
            continue;
        }
        XRRCrtcInfo* c = XRRGetCrtcInfo(dpy, res, res->crtcs[i]);
        // A CRTC without a mode is off and takes no room.
        if (c && c->mode != 0)
            areas.push_back({c->x, c->y, static_cast<int>(c->width), static_cast<int>(c->height)});
        if (c)
            XRRFreeCrtcInfo(c);
    }
    return ScreenAreaFor(areas.data(), static_cast<int>(areas.size()));
}

// Resizes the X screen, keeping its physical size per pixel; whether the server took it.
bool ResizeScreen(::Display* dpy, const CrtcArea& area) {
    const Window root = DefaultRootWindow(dpy);
    const int screen = DefaultScreen(dpy);
    const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
    if (area.width == width && area.height == height)
        return true;
    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    if (!XRRGetScreenSizeRange(dpy, root, &minW, &minH, &maxW, &maxH) || area.width > maxW ||
        area.height > maxH || area.width < minW || area.height < minH)
        return false;
    // Multiplying before dividing keeps precision in integers: 500 mm across 1920 pixels becomes
    // 1000 mm across 3840.
    const int mmW = width > 0 ? DisplayWidthMM(dpy, screen) * area.width / width : 0;
    const int mmH = height > 0 ? DisplayHeightMM(dpy, screen) * area.height / height : 0;
    g_RequestFailed = false;
    XErrorHandler previous = XSetErrorHandler(RecordError);
    XRRSetScreenSize(dpy, root, area.width, area.height, mmW > 0 ? mmW : 1, mmH > 0 ? mmH : 1);
    // The resize request has no reply, so its error is certain to have arrived only after this
    // round trip, which must come before the old handler returns.
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return !g_RequestFailed;
}

int SetRotation(::Display* dpy, std::uint32_t displayModelOrId, Rotation rotation) {
    const Window root = DefaultRootWindow(dpy);
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, root, True, &count);
    RROutput output = 0;
    for (int i = 0; i < count && !output; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        if (m.noutput < 1)
            continue;
        // The caller's number may be the monitor's name atom or its EDID product code. Zero is
        // barred from the second test because OutputModel returns 0 when it reads no code.
        if (static_cast<std::uint32_t>(m.name) == displayModelOrId ||
            (displayModelOrId != 0 && OutputModel(dpy, m.outputs[0]) == displayModelOrId))
            output = m.outputs[0];
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    if (!output)
        return -2;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
    if (!res)
        return -1;
    int result = -2;
    XRROutputInfo* out = XRRGetOutputInfo(dpy, res, output);
    XRRCrtcInfo* crtc = out && out->crtc ? XRRGetCrtcInfo(dpy, res, out->crtc) : nullptr;
    if (crtc) {
        if ((crtc->rotations & rotation) == 0) {
            result = -3;
        } else {
            // No other client may change the screen between the resize and the turn.
            XGrabServer(dpy);
            const CrtcArea needed =
                ScreenAreaAfterTurn(dpy, res, out->crtc, TurnedArea(res, crtc, rotation));
            const int screen = DefaultScreen(dpy);
            // The screen must hold the CRTC both before and after the turn. A lone 1920x1080
            // display turned by 90 needs 1080x1920, so the screen first becomes 1920x1920.
            const CrtcArea grown{0, 0, std::max(needed.width, DisplayWidth(dpy, screen)),
                                 std::max(needed.height, DisplayHeight(dpy, screen))};
            if (!ResizeScreen(dpy, grown)) {
                result = -4;
            } else {
                g_RequestFailed = false;
                XErrorHandler previous = XSetErrorHandler(RecordError);
                const Status status =
                    XRRSetCrtcConfig(dpy, res, out->crtc, CurrentTime, crtc->x, crtc->y, crtc->mode,
                                     rotation, crtc->outputs, crtc->noutput);
                XSync(dpy, False);
                XSetErrorHandler(previous);
                // A refusal can come as a status in the reply or as a protocol error, so both are
                // checked.
                result = status == RRSetConfigSuccess && !g_RequestFailed ? 0 : -4;
                // Drop the room the turn freed (a failed shrink leaves a larger desktop).
                if (result == 0 && needed.width > 0 && needed.height > 0)
                    ResizeScreen(dpy, needed);
            }
            XUngrabServer(dpy);
            XSync(dpy, False);
        }
        XRRFreeCrtcInfo(crtc);
    }
    if (out)
        XRRFreeOutputInfo(out);
    XRRFreeScreenResources(res);
    return result;
}

}  // namespace

// Extents are measured from the origin, so two 1920x1080 areas side by side give 3840x1080. No
// areas give 0x0, which SetRotation does not shrink to.
CrtcArea ScreenAreaFor(const CrtcArea* crtcs, int count) {
    CrtcArea area{0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        area.width = std::max(area.width, crtcs[i].x + crtcs[i].width);
        area.height = std::max(area.height, crtcs[i].y + crtcs[i].height);
    }
    return area;
}

int XRandRSetRotation(std::uint32_t displayModelOrId, double degrees, const char* displayName) {
    const Rotation rotation = RandRRotation(degrees);
    if (!rotation)
        return -3;
    ::Display* dpy = XOpenDisplay(displayName);
    if (!dpy)
        return -1;
    int event = 0, error = 0;
    // The extension is queried before any other RandR call is made on this connection.
    const int result =
        XRRQueryExtension(dpy, &event, &error) ? SetRotation(dpy, displayModelOrId, rotation) : -1;
    XCloseDisplay(dpy);
    return result;
}

}  // namespace ink::platform::linux_backend
