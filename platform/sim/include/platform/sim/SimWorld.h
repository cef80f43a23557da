// The simulated machine: virtual USB tablets with their HID interfaces, string descriptors and
// report queues, displays, cursor, front application, running processes, and a recording of
// everything the service posts. Deterministic; used by unit tests, the demo and the simulator
// interface of a running InkHost.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace ink::platform::sim {

class SimLog;

struct SimInterface {
    std::string product;
    bool hasElements = true;
    std::vector<InputReportElement> elements;
};

// What a device file says its descriptors decode to (documentation and data checks only; the
// service reads the descriptors themselves).
struct SimCapabilities {
    bool wideReport = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t pressure = 0;
    std::int64_t lineScanSpeed = 0;
    std::int64_t penButtons = 0;
    std::int64_t hotKeys = 0;
    std::int64_t softKeys = 0;
    std::int64_t dials = 0;
    std::int64_t touchGestures = 0;
    std::int64_t firmware = 0;
};

// One supported model as a device file describes it.
struct SimDeviceDescription {
    std::string name;
    std::int32_t idVendor = 0;
    std::int32_t idProduct = 0;
    std::uint32_t locationId = 0;
    std::vector<SimInterface> interfaces;
    // Raw string descriptors by index (byte 0 length, byte 1 type 3, then the payload).
    // A missing index makes the request fail.
    std::map<std::uint8_t, std::vector<std::uint8_t>> stringDescriptors;
    std::string kind;                             // "tablet" or "pen-display" (files only)
    std::optional<SimCapabilities> capabilities;  // files only
};

// Reads a device file (JSON, format in docs/). Empty optional and a message on error.
std::optional<SimDeviceDescription> LoadDeviceFile(const std::string& path, std::string& error);
// A bare file name is looked up in the installed data/devices folder; a path is kept.
std::string ResolveDeviceFile(const std::string& nameOrPath);

// One posted low-level event, as recorded.
struct RecordedEvent {
    enum class Kind { Hid, ProximityCompanion, Scroll, Key } kind;
    std::uint32_t type = 0;  // Hid: event type
    IOGPoint location{};
    EventData data{};
    std::uint32_t flags = 0;
    std::uint32_t options = 0;
    ProximityCompanionEvent companion{};
    std::int32_t lines = 0;  // Scroll
    std::uint16_t key = 0;   // Key
    bool down = false;       // Key
};

// State of one overlay window after a change (also what the log line says).
struct RecordedOverlay {
    std::string window;
    bool visible = false;
    std::string text;
    OverlayFrame frame{};
};

struct RecordedOutputReport {
    std::uint8_t reportId;
    std::vector<std::uint8_t> bytes;
    std::uint32_t timeoutMs;
};

class SimWorld {
  public:
    // `loop` is where arrival notifications and reports are delivered; `log` (optional)
    // receives every posted event as a JSON line.
    SimWorld(RunLoop& loop, SimLog* log);
    ~SimWorld();
    SimWorld(const SimWorld&) = delete;
    SimWorld& operator=(const SimWorld&) = delete;

    // ---- Driving the machine ----
    // Plugs every interface of the device, in order. A locationId of 0 takes the
    // description's own. Returns the device id (never 0). Arrival is signalled on the loop.
    std::uint64_t Plug(const SimDeviceDescription& device, std::uint32_t locationId = 0);
    // Plugs only the listed interfaces, in the given order (grouping tests).
    std::uint64_t PlugInterfaces(const SimDeviceDescription& device, std::uint32_t locationId,
                                 const std::vector<std::size_t>& interfaceOrder);
    // Every interface terminates (interest message kMessageServiceIsTerminated, delivered
    // synchronously to each registered interest, in interface order). False if unknown.
    bool Unplug(std::uint64_t device);
    // One input report on an interface (index in the description's order), delivered at once
    // to the interface's queue callback if it is open. False if unknown or not open.
    bool Report(std::uint64_t device, std::uint32_t interfaceIndex, const std::uint8_t* bytes,
                std::size_t length);
    // Replaces the display list (the first is the main display); runs the reconfiguration
    // callback twice, before and after, even when nothing changed.
    void SetDisplays(const std::vector<Display>& displays);
    std::vector<Display> Displays() const;
    void SetFrontApplication(std::optional<std::string> name);
    void SetCursor(double x, double y);
    CursorPosition Cursor() const;
    void SetRunningProcesses(std::vector<std::string> names);

    // ---- Failure injection ----
    void SetEventServiceAvailable(bool available);
    void SetKeyboardAvailable(bool available);
    // The next first-match pass reports the iterator as invalidated once.
    void InvalidateIteratorOnce();
    // Open of the USB device / the HID interface of a device fails.
    void SetUsbOpenFails(std::uint64_t device, bool fails);
    void SetHidOpenFails(std::uint64_t device, bool fails);
    // Output reports on a device fail with this status (0 = succeed).
    void SetOutputReportStatus(std::uint64_t device, int status);

    // ---- What the service did ----
    const std::vector<RecordedEvent>& Events() const;
    void ClearEvents();
    std::vector<RecordedOutputReport> OutputReports(std::uint64_t device,
                                                    std::uint32_t interfaceIndex) const;
    const std::vector<std::string>& OpenedPaths() const;  // OpenPath and OpenUrl, in order
    const std::vector<std::string>& SystemLogLines() const;
    bool IsSeized(std::uint64_t device, std::uint32_t interfaceIndex) const;
    // Every overlay creation and change of visibility, text or frame, in order.
    const std::vector<RecordedOverlay>& OverlayChanges() const;
    // Last SetDoubleClick values (space, seconds); both 0 before the first call.
    std::pair<double, double> DoubleClick() const;
    bool EventSinkConnected() const;

    // Fills every service of `platform` that the simulated machine provides: devices, usb,
    // hid, events, displays, cursor, frontApplication, processes, launcher, systemLog,
    // strings (English fallbacks) and overlays (recorded in the log). runLoop, clock,
    // config and the transport services are the caller's choice.
    void Fill(Platform& platform);

    struct Impl;

  private:
    std::unique_ptr<Impl> m_Impl;
};

// Appends one JSON object per line to a file, flushed at once (INK_SIM_LOG).
class SimLog {
  public:
    // Truncates the file. An empty path records nothing.
    explicit SimLog(const std::string& path);
    ~SimLog();
    void WriteLine(const std::string& jsonObject);
    bool IsOpen() const;

  private:
    struct File;
    std::unique_ptr<File> m_File;
};

// Deterministic run loop with a virtual clock, for unit tests. Timers fire only when the
// clock is advanced; posted work runs on RunPending.
class SimRunLoop final : public RunLoop {
  public:
    SimRunLoop();
    ~SimRunLoop() override;
    SourceId AddFdSource(int fd, std::function<void()> onReadable) override;
    void RemoveSource(SourceId id) override;
    SourceId AddTimer(double seconds, std::function<void()> onFire) override;
    void CancelTimer(SourceId id) override;
    void Post(std::function<void()> work) override;
    void Run() override;  // runs posted work and due timers until Stop or nothing is left
    void Stop() override;

    void RunPending();             // posted work, including work posted meanwhile
    void Advance(double seconds);  // moves the clock, firing due timers in order
    double Now() const;
    std::size_t PendingTimers() const;
    bool Stopped() const;

  private:
    struct State;
    std::unique_ptr<State> m_State;
    friend class SimClock;
};

// Sleep advances the virtual clock of a SimRunLoop without waiting (timers due meanwhile
// fire on the loop's next turn), or, without a loop, a clock of its own.
class SimClock final : public Clock {
  public:
    explicit SimClock(SimRunLoop* loop = nullptr);
    void Sleep(double seconds) override;
    double Now() const override;
    double TotalSlept() const { return m_Slept; }

  private:
    SimRunLoop* m_Loop;
    double m_Own = 0;
    double m_Slept = 0;
};

// In-process transport and notifications for unit tests: a handler table that a test
// calls directly, and a recording notification center that also delivers to observers.
class SimEventTransport final : public EventServer, public EventClient {
  public:
    bool Open() override;
    void Close() override;
    void InstallHandler(const std::string& eventClass, const std::string& eventId,
                        EventHandler handler) override;
    void RemoveHandler(const std::string& eventClass, const std::string& eventId) override;
    bool IsRunning(const std::string& target) const override;
    // Calls the installed handler; -1708 (not handled) when there is none.
    int Send(const std::string& target, const std::string& eventClass, const std::string& eventId,
             const EventParams& request, EventParams& reply) override;
    bool IsOpen() const { return m_Open; }

  private:
    bool m_Open = false;
    std::map<std::pair<std::string, std::string>, EventHandler> m_Handlers;
};

// In-memory configuration values; names absent from the table give the fallback.
class SimConfig final : public Config {
  public:
    std::string Get(const std::string& name, const std::string& fallback) const override;
    void Set(const std::string& name, const std::string& value) { m_Values[name] = value; }

  private:
    std::map<std::string, std::string> m_Values;
};

struct RecordedNotification {
    std::string name;
    std::string object;
    NotificationInfo userInfo;
};

class SimNotificationCenter final : public NotificationCenter {
  public:
    void Post(const std::string& name, const std::string& object,
              const NotificationInfo& userInfo) override;
    void Observe(const std::string& name, Observer observer) override;
    const std::vector<RecordedNotification>& Posted() const { return m_Posted; }
    void Clear() { m_Posted.clear(); }

  private:
    std::vector<RecordedNotification> m_Posted;
    std::vector<std::pair<std::string, Observer>> m_Observers;
};

// A whole platform for unit tests: the simulated machine on a SimRunLoop with a SimClock,
// the in-process transport and the recording notification center.
struct SimTestPlatform {
    explicit SimTestPlatform(const std::string& logPath = "");
    SimRunLoop* loop;                      // owned by `platform`
    SimClock* clock;                       // owned by `platform`
    SimEventTransport* transport;          // owned by `platform` (eventServer)
    SimNotificationCenter* notifications;  // owned by `platform`
    SimConfig* config;                     // owned by `platform`, empty at start
    std::unique_ptr<SimLog> log;
    Platform platform;
    std::unique_ptr<SimWorld> world;
};

}  // namespace ink::platform::sim
