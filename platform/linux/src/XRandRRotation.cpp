#include "platform/linux/XRandRRotation.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/linux/X11Desktop.h"

namespace ink::platform::linux_backend {

namespace {

// Set while a configuration request is in flight; the server's refusal arrives as an error.
bool g_RequestFailed = false;

int RecordError(::Display*, XErrorEvent*) {
    g_RequestFailed = true;
    return 0;
}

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
    if (XRRGetOutputProperty(dpy, output, edid, 0, 64, False, False, AnyPropertyType, &type,
                             &format, &items, &after, &data) == Success &&
        data) {
        if (format == 8)
            model = EdidProductCode(data, items);
        XFree(data);
    }
    return model;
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
            g_RequestFailed = false;
            XErrorHandler previous = XSetErrorHandler(RecordError);
            const Status status =
                XRRSetCrtcConfig(dpy, res, out->crtc, CurrentTime, crtc->x, crtc->y, crtc->mode,
                                 rotation, crtc->outputs, crtc->noutput);
            XSync(dpy, False);
            XSetErrorHandler(previous);
            result = status == RRSetConfigSuccess && !g_RequestFailed ? 0 : -4;
        }
        XRRFreeCrtcInfo(crtc);
    }
    if (out)
        XRRFreeOutputInfo(out);
    XRRFreeScreenResources(res);
    return result;
}

}  // namespace

int XRandRSetRotation(std::uint32_t displayModelOrId, double degrees, const char* displayName) {
    const Rotation rotation = RandRRotation(degrees);
    if (!rotation)
        return -3;
    ::Display* dpy = XOpenDisplay(displayName);
    if (!dpy)
        return -1;
    int event = 0, error = 0;
    const int result =
        XRRQueryExtension(dpy, &event, &error) ? SetRotation(dpy, displayModelOrId, rotation) : -1;
    XCloseDisplay(dpy);
    return result;
}

}  // namespace ink::platform::linux_backend
