/*
 * Reads the monitor layout, the pointer position and the active application from an X server and
 * reports layout changes through the run loop. Refresh queries RandR, or the plain screen size
 * without it, and stores positions relative to the primary monitor. OnReadable drains the event
 * queue and wraps Refresh in callbacks. Requests that wait for a reply can pull events into Xlib's
 * queue unseen by the loop, so the methods that make them end with PostPendingEvents.
 * X11DisplayService answers display queries from the stored list.
 */
#include "platform/linux/X11Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>

#include <algorithm>
#include <set>

#include "platform/linux/ProcDesktop.h"

namespace ink::platform::linux_backend {

namespace {

// X errors on our connection (a window that closed between two requests) are expected and
// ignored; errors of other connections in the process go to the handler that was there.
std::set<::Display*> g_OurDisplays;
// Xlib has one error handler for the whole process, so the one replaced here is kept and called
// for other connections.
XErrorHandler g_PreviousHandler = nullptr;

int IgnoreOwnErrors(::Display* dpy, XErrorEvent* ev) {
    if (g_OurDisplays.count(dpy))
        return 0;
    return g_PreviousHandler ? g_PreviousHandler(dpy, ev) : 0;
}

// The low four bits hold the rotation and the higher ones the reflection. A monitor rotated by 90
// degrees and mirrored in x has the value 18; the mask leaves 2, which gives 90.
double RotationDegrees(Rotation r) {
    switch (r & 0xF) {
        case RR_Rotate_90:
            return 90;
        case RR_Rotate_180:
            return 180;
        case RR_Rotate_270:
            return 270;
        default:
            return 0;
    }
}

}  // namespace

// Makes a separate connection just for the test and closes it at once. A null name makes Xlib use
// the DISPLAY variable.
bool X11ServerReachable(const char* displayName) {
    ::Display* dpy = XOpenDisplay(displayName);
    if (!dpy)
        return false;
    XCloseDisplay(dpy);
    return true;
}

// The product code is stored in bytes 10 and 11, low byte first: 0x34 followed by 0x12 gives
// 0x1234. Missing data or fewer than 12 bytes gives 0.
std::uint32_t EdidProductCode(const std::uint8_t* edid, std::size_t size) {
    if (!edid || size < 12)
        return 0;
    return static_cast<std::uint32_t>(edid[10]) | (static_cast<std::uint32_t>(edid[11]) << 8);
}

// Puts the primary monitor first and moves the origin to its top left corner. With the primary at
// x = 1920 and another at x = 0, the primary ends up at 0 and the other at -1920. If none is
// flagged as primary, the first one takes that place.
std::vector<Display> GlobalDisplays(const std::vector<X11Monitor>& monitors) {
    std::vector<Display> result;
    if (monitors.empty())
        return result;
    auto primary = std::find_if(monitors.begin(), monitors.end(),
                                [](const X11Monitor& m) { return m.primary; });
    if (primary == monitors.end())
        primary = monitors.begin();
    const double ox = primary->x;
    const double oy = primary->y;
    auto add = [&](const X11Monitor& m) {
        result.push_back({m.id,
                          {m.x - ox, m.y - oy, double(m.width), double(m.height)},
                          m.modelNumber,
                          m.rotation});
    };
    add(*primary);
    for (auto it = monitors.begin(); it != monitors.end(); ++it) {
        if (it != primary)
            add(*it);
    }
    return result;
}

struct X11Connection::State {
    ::Display* dpy = nullptr;
    Window root = 0;
    // The server assigns RandR event numbers at run time, so OnReadable adds this base to the
    // event constants.
    int rrEventBase = 0;
    int rrErrorBase = 0;
    bool randr = false;
    Atom edid = 0;
    Atom activeWindow = 0;
    Atom wmPid = 0;
};

// If the display cannot be opened, dpy stays null, Connected returns false and the other methods
// return empty results.
X11Connection::X11Connection(RunLoop& loop, const char* displayName)
    : m_Loop(loop), m_State(std::make_unique<State>()) {
    State& s = *m_State;
    s.dpy = XOpenDisplay(displayName);
    if (!s.dpy)
        return;
    g_OurDisplays.insert(s.dpy);
    XErrorHandler previous = XSetErrorHandler(IgnoreOwnErrors);
    // A second connection finds IgnoreOwnErrors already installed. Saving that as the previous
    // handler would make it call itself without end.
    if (previous != IgnoreOwnErrors)
        g_PreviousHandler = previous;
    ::fcntl(ConnectionNumber(s.dpy), F_SETFD, FD_CLOEXEC);
    s.root = DefaultRootWindow(s.dpy);
    s.edid = XInternAtom(s.dpy, RR_PROPERTY_RANDR_EDID, False);
    s.activeWindow = XInternAtom(s.dpy, "_NET_ACTIVE_WINDOW", False);
    s.wmPid = XInternAtom(s.dpy, "_NET_WM_PID", False);
    int major = 0, minor = 0;
    // XRRGetMonitors needs RandR 1.5, so older servers are treated as having no RandR at all.
    s.randr = XRRQueryExtension(s.dpy, &s.rrEventBase, &s.rrErrorBase) &&
              XRRQueryVersion(s.dpy, &major, &minor) && (major > 1 || minor >= 5);
    // `xrandr --setmonitor` changes only the monitor list, which the server announces as a
    // ConfigureNotify of the root window; mode and output changes come as RandR events.
    XSelectInput(s.dpy, s.root, StructureNotifyMask);
    if (s.randr) {
        XRRSelectInput(s.dpy, s.root,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask |
                           RROutputChangeNotifyMask | RROutputPropertyNotifyMask);
    }
    // The layout is read before the loop watches the socket, so the first change callback cannot
    // meet an empty display list.
    Refresh();
    m_Source = m_Loop.AddFdSource(ConnectionNumber(s.dpy), [this] { OnReadable(); });
}

X11Connection::~X11Connection() {
    *m_Alive = false;
    // The source is removed before XCloseDisplay closes the descriptor that the loop is watching.
    if (m_Source)
        m_Loop.RemoveSource(m_Source);
    if (m_State->dpy) {
        g_OurDisplays.erase(m_State->dpy);
        XCloseDisplay(m_State->dpy);
    }
}

bool X11Connection::Connected() const {
    return m_State->dpy != nullptr;
}

// Replaces the display list, the primary origin and the desktop bounds together, so that they
// describe the same layout. Without a connection it changes nothing.
void X11Connection::Refresh() {
    State& s = *m_State;
    if (!s.dpy)
        return;
    std::vector<X11Monitor> monitors;
    // The Current variant returns what the server already knows and does not make it probe the
    // outputs, which can be slow.
    XRRScreenResources* res = s.randr ? XRRGetScreenResourcesCurrent(s.dpy, s.root) : nullptr;
    int count = 0;
    XRRMonitorInfo* info = s.randr ? XRRGetMonitors(s.dpy, s.root, True, &count) : nullptr;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = info[i];
        X11Monitor mon{
            static_cast<std::uint32_t>(m.name), m.x, m.y, m.width, m.height, m.primary != 0, 0, 0};
        // A monitor may span several outputs; the model number and the rotation are taken from the
        // first.
        if (m.noutput > 0) {
            const RROutput output = m.outputs[0];
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // The length is counted in 32-bit units, so 64 asks for up to 256 bytes, far more than
            // the 12 that EdidProductCode needs.
            if (XRRGetOutputProperty(s.dpy, output, s.edid, 0, 64, False, False, AnyPropertyType,
                                     &type, &format, &items, &after, &data) == Success &&
                data) {
                if (format == 8)
                    mon.modelNumber = EdidProductCode(data, items);
                XFree(data);
            }
            if (res) {
                XRROutputInfo* out = XRRGetOutputInfo(s.dpy, res, output);
                // An output that is switched off has no crtc, and the rotation then stays 0.
                if (out && out->crtc) {
                    XRRCrtcInfo* crtc = XRRGetCrtcInfo(s.dpy, res, out->crtc);
                    if (crtc) {
                        mon.rotation = RotationDegrees(crtc->rotation);
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                if (out)
                    XRRFreeOutputInfo(out);
            }
        }
        monitors.push_back(mon);
    }
    if (info)
        XRRFreeMonitors(info);
    if (res)
        XRRFreeScreenResources(res);
    if (monitors.empty()) {
        // No RandR 1.5: the whole screen is one display.
        const int screen = DefaultScreen(s.dpy);
        monitors.push_back(
            {1, 0, 0, DisplayWidth(s.dpy, screen), DisplayHeight(s.dpy, screen), true, 0, 0});
    }
    auto primary = std::find_if(monitors.begin(), monitors.end(),
                                [](const X11Monitor& m) { return m.primary; });
    if (primary == monitors.end())
        primary = monitors.begin();
    m_PrimaryX = primary->x;
    m_PrimaryY = primary->y;
    m_Displays = GlobalDisplays(monitors);

    XWindowAttributes attrs{};
    if (XGetWindowAttributes(s.dpy, s.root, &attrs)) {
        // The root window starts at 0, 0 in X coordinates, so relative to a primary at x = 1920
        // the desktop begins at -1920.
        m_Desktop = {-m_PrimaryX, -m_PrimaryY, double(attrs.width), double(attrs.height)};
    }
    PostPendingEvents();
}

// Empties the queue first and folds all events into one change. m_OnChange runs twice, before
// Refresh with the old layout still stored and after it with the new one; m_AfterChange follows
// last.
void X11Connection::OnReadable() {
    State& s = *m_State;
    bool changed = false;
    while (XPending(s.dpy) > 0) {
        XEvent ev;
        XNextEvent(s.dpy, &ev);
        if (ev.type == ConfigureNotify && ev.xconfigure.window == s.root) {
            changed = true;
        } else if (s.randr && ev.type == s.rrEventBase + RRScreenChangeNotify) {
            // Xlib caches the screen size, and this call updates it. Otherwise DisplayWidth and
            // DisplayHeight in Refresh would go on returning the old values.
            XRRUpdateConfiguration(&ev);
            changed = true;
        } else if (s.randr && ev.type == s.rrEventBase + RRNotify) {
            changed = true;
        }
    }
    if (!changed)
        return;
    // A shared copy of the flag outlives this object, so it can still be read after a callback has
    // destroyed the connection.
    const std::shared_ptr<bool> alive = m_Alive;
    if (m_OnChange)
        m_OnChange();
    if (!*alive)
        return;
    Refresh();
    if (m_OnChange)
        m_OnChange();
    if (!*alive)
        return;
    if (m_AfterChange)
        m_AfterChange();
}

// Round trips may have read events into Xlib's queue, where the socket no longer shows them.
void X11Connection::PostPendingEvents() {
    // QueuedAlready only looks at events already read and does not touch the socket.
    if (!m_State->dpy || XEventsQueued(m_State->dpy, QueuedAlready) == 0)
        return;
    std::weak_ptr<bool> alive = m_Alive;
    // Posted rather than called directly, because Refresh is itself called from OnReadable and the
    // callbacks should not run in the middle of a query.
    m_Loop.Post([this, alive] {
        if (auto a = alive.lock(); a && *a)
            OnReadable();
    });
}

CursorPosition X11Connection::Cursor() {
    State& s = *m_State;
    if (!s.dpy)
        return {0, 0};
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    CursorPosition pos{0, 0};
    // The query fails when the pointer is on another X screen, and the position then stays 0, 0.
    // Otherwise rootX = 2000 with the primary at 1920 gives 80.
    if (XQueryPointer(s.dpy, s.root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask)) {
        pos = {rootX - m_PrimaryX, rootY - m_PrimaryY};
    }
    PostPendingEvents();
    return pos;
}

// Takes the class name of the active window, or the executable name of its process if the class is
// missing or empty. No active window gives nullopt.
std::optional<std::string> X11Connection::FrontApplicationName() {
    State& s = *m_State;
    if (!s.dpy)
        return std::nullopt;
    std::optional<std::string> name;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    Window active = 0;
    if (XGetWindowProperty(s.dpy, s.root, s.activeWindow, 0, 1, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) == Success &&
        data) {
        // Xlib returns format 32 data as an array of longs, even where a long has 64 bits, so
        // reading it as a 32-bit type would be wrong.
        if (format == 32 && items == 1)
            active = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    if (active) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(s.dpy, active, &hint)) {
            if (hint.res_class && *hint.res_class)
                name = hint.res_class;
            // Both strings are allocated by Xlib and freed one by one; name already holds its own
            // copy.
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
        }
        if (!name) {
            // The pointer still holds the address freed above, so it is cleared before the next
            // request tests it.
            data = nullptr;
            if (XGetWindowProperty(s.dpy, active, s.wmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                                   &items, &after, &data) == Success &&
                data) {
                if (format == 32 && items == 1) {
                    const auto pid = *reinterpret_cast<unsigned long*>(data);
                    name = ExecutableName(static_cast<int>(pid));
                }
                XFree(data);
            }
        }
    }
    PostPendingEvents();
    return name;
}

// A list that is too long is cut at the end, so the primary display, which comes first, is the
// last to go.
std::vector<Display> X11DisplayService::ActiveDisplays(std::size_t max) const {
    std::vector<Display> list = m_X->Displays();
    if (list.size() > max)
        list.resize(max);
    return list;
}

// Relies on GlobalDisplays putting the primary first; 0 stands for no display.
std::uint32_t X11DisplayService::MainDisplayId() const {
    const auto& list = m_X->Displays();
    return list.empty() ? 0 : list.front().id;
}

void X11DisplayService::SetReconfigurationCallback(std::function<void()> callback) {
    m_X->SetChangeCallback(std::move(callback));
}

}  // namespace ink::platform::linux_backend
