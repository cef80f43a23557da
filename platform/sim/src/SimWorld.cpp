/*
 * Simulates the machine around the driver: HID and USB devices, input events, displays, processes
 * and overlay windows. One SimState holds everything; SimWorld is the test's side of it, and the
 * small backend classes handed out by Fill are the program's side. A plugged device flows from
 * Plug to the pending queue, through a posted notification to Next, and then to the Open calls;
 * reports flow back through Report. Whatever the program sends out is kept in lists for the test
 * and, for events, overlays and opened targets, also written to the log. Callbacks are copied
 * before they are called, because they may change the state they came from.
 */
#include "platform/sim/SimWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>

#include "SimJson.h"

namespace ink::platform::sim {

namespace {

// Platform statuses the simulated services answer with (values of the original platform's
// status space, so that the core prints what it would print there).
constexpr int kStatusError = -536870212;            // general failure (0xE00002BC)
constexpr int kStatusNoDevice = -536870208;         // device gone (0xE00002C0)
constexpr int kStatusExclusiveAccess = -536870203;  // held by another client (0xE00002C5)

// A global display coordinate as the 16-bit point of the event records (clamped; NaN is 0).
std::int16_t ScreenCoordinate(double value) {
    // Only NaN differs from itself. It has to be caught first, since clamp would pass it on and
    // the cast would then be undefined.
    if (!(value == value))
        return 0;
    // Clamping before the cast keeps the value in range: 40000.4 rounds to 40000 and becomes
    // 32767.
    return static_cast<std::int16_t>(std::clamp(std::round(value), -32768.0, 32767.0));
}

}  // namespace

// Everything the simulated machine knows. Shared by the world and every backend object it
// hands out, so that a backend outliving the world (teardown order) still finds valid state.
struct SimState {
    // The loop and the log are not owned and must stay alive while the state can still use them.
    // The log may be null.
    SimState(RunLoop& runLoop, SimLog* simLog) : loop(runLoop), log(simLog) {}

    // One HID service. The entry stays in the map after an unplug, with `attached` false, so
    // recorded reports can still be read and an open HidDevice can still find it.
    struct Interface {
        HidServiceId service = 0;
        std::uint64_t device = 0;
        std::uint32_t index = 0;  // in the description's order
        SimInterface description;
        bool attached = true;
        std::uint64_t openHandle = 0;  // the HidDevice that seized it, 0 = none
        HidDevice::ReportCallback onReport;
        std::vector<RecordedOutputReport> outputs;
    };
    // One plugged device with its failure switches. Entries are never erased, so every interface's
    // device id keeps leading to a valid entry. Plugging the same description again makes a new
    // entry with a new id.
    struct Device {
        SimDeviceDescription description;
        std::uint32_t locationId = 0;
        std::vector<HidServiceId> services;  // in description order
        bool plugged = true;
        bool usbOpenFails = false;
        bool hidOpenFails = false;
        int outputStatus = 0;
    };

    RunLoop& loop;
    SimLog* log;
    // Lets posted work refer to the state without owning it. A strong pointer here would make the
    // state keep itself alive for ever.
    std::weak_ptr<SimState> self;

    // The counters start at 1 and never reuse a number. That keeps 0 free for "none", and an id
    // kept from an unplugged device can never point to a newer one.
    std::uint64_t nextDevice = 1;
    HidServiceId nextService = 1;
    std::uint64_t nextToken = 1;
    std::uint64_t nextHandle = 1;
    std::map<std::uint64_t, Device> devices;
    std::map<HidServiceId, Interface> interfaces;

    // First-match iterator.
    bool started = false;
    // True while the next arrival may post a notification. Cleared when one is posted and set
    // again when Next finds the queue empty.
    bool armed = false;
    bool invalidateOnce = false;
    std::function<void()> onMatched;
    std::deque<HidServiceId> pending;
    // Keyed by token: the service being watched and the callback for its messages.
    std::map<std::uint64_t, std::pair<HidServiceId, std::function<void(std::uint32_t)>>> interests;

    std::vector<Display> displays;
    std::function<void()> onReconfigured;
    std::optional<std::string> frontApplication;
    CursorPosition cursor{0, 0};
    std::vector<std::string> processes;

    bool eventServiceAvailable = true;
    bool keyboardAvailable = true;
    bool connected = false;
    std::pair<double, double> doubleClick{0, 0};

    std::vector<RecordedEvent> events;
    std::vector<std::string> opened;
    std::vector<std::string> systemLogLines;
    std::vector<RecordedOverlay> overlayChanges;

    void Write(const std::string& line) {
        if (log != nullptr)
            log->WriteLine(line);
    }

    void Record(const RecordedEvent& event) {
        // Kept in memory whether or not there is a log, so Events() does not depend on a log file.
        events.push_back(event);
        Write(EventJson(event));
    }

    void RecordOverlay(const RecordedOverlay& overlay) {
        overlayChanges.push_back(overlay);
        Write(OverlayJson(overlay));
    }

    // The pointer stays valid as the map grows, because std::map does not move its elements and no
    // interface is erased.
    Interface* FindInterface(HidServiceId service) {
        const auto it = interfaces.find(service);
        return it == interfaces.end() ? nullptr : &it->second;
    }
    Interface* FindAttached(HidServiceId service) {
        Interface* i = FindInterface(service);
        return i != nullptr && i->attached ? i : nullptr;
    }
    // Searches by the index in the description, not by position in `services`. The two differ when
    // only some interfaces were plugged: with just interface 2 present, index 2 is found at
    // position 0. Unplugged interfaces are found too, so callers that need a live one must check
    // `attached`.
    Interface* FindByIndex(std::uint64_t device, std::uint32_t index) {
        const auto it = devices.find(device);
        if (it == devices.end())
            return nullptr;
        for (HidServiceId service : it->second.services) {
            Interface* i = FindInterface(service);
            if (i != nullptr && i->index == index)
                return i;
        }
        return nullptr;
    }
    Device* DeviceOf(const Interface& i) {
        const auto it = devices.find(i.device);
        return it == devices.end() ? nullptr : &it->second;
    }

    // The notification fires when something becomes pending while the iterator is armed;
    // it is re-armed only when a pass drains it (Next returns Empty).
    void SignalPending() {
        if (!started || !armed || pending.empty())
            return;
        // Cleared at once so that a burst gives one notification. When three interfaces arrive
        // together, the first posts the callback and the other two only join the queue, and one
        // pass over Next collects all three.
        armed = false;
        // Posted, not called, so the program is never entered from inside Plug. The weak pointer
        // makes the work do nothing if the state has gone by the time the loop reaches it.
        loop.Post([weak = self] {
            auto state = weak.lock();
            if (!state || !state->started || !state->onMatched)
                return;
            // The callback may call Stop, which clears the stored function while it would still be
            // running.
            auto callback = state->onMatched;
            callback();
        });
    }

    void Arrive(HidServiceId service) {
        pending.push_back(service);
        SignalPending();
    }
};

namespace {

// The program's view of arriving and leaving HID services. It acts like a one-shot iterator: after
// a notification the program must call Next until it returns Empty, or later arrivals will not be
// announced.
class SimDeviceNotifier final : public DeviceNotifier {
  public:
    explicit SimDeviceNotifier(std::shared_ptr<SimState> state) : m_State(std::move(state)) {}

    bool Start(std::function<void()> onMatched) override {
        m_State->started = true;
        m_State->onMatched = std::move(onMatched);
        m_State->armed = true;
        // Devices plugged before Start are already waiting in the queue, so they are announced
        // now. Both flags must be set before this call, or it returns without posting.
        m_State->SignalPending();
        return true;
    }
    void Stop() override {
        // The queue is left alone. Services not yet collected are announced again by the next
        // Start.
        m_State->started = false;
        m_State->onMatched = nullptr;
    }
    MatchResult Next(HidServiceId& service) override {
        SimState& s = *m_State;
        // Reported once and without touching the queue. Reset can then rebuild the queue from what
        // is attached.
        if (s.invalidateOnce) {
            s.invalidateOnce = false;
            return MatchResult::Invalidated;
        }
        if (s.pending.empty()) {
            // Only this point re-arms the notification, so a pass that stops early leaves it off.
            s.armed = true;
            return MatchResult::Empty;
        }
        service = s.pending.front();
        s.pending.pop_front();
        return MatchResult::Device;
    }
    void Reset() override {
        SimState& s = *m_State;
        s.pending.clear();
        // Queues every attached interface again in order of service id, including those already
        // handed out, so the caller must expect to see known services a second time. Arming is
        // left to the Next call that finds the queue empty.
        for (const auto& [id, i] : s.interfaces) {
            if (i.attached)
                s.pending.push_back(id);
        }
    }
    std::optional<HidServiceProperties> Properties(HidServiceId service) override {
        // A service can vanish between Next and this call, so an unplugged or unknown id gives no
        // properties.
        SimState::Interface* i = m_State->FindAttached(service);
        if (i == nullptr)
            return std::nullopt;
        const SimState::Device* device = m_State->DeviceOf(*i);
        if (device == nullptr)
            return std::nullopt;
        HidServiceProperties p;
        p.product = i->description.product;
        p.idVendor = device->description.idVendor;
        p.idProduct = device->description.idProduct;
        p.hasElements = i->description.hasElements;
        // Elements are passed on only when the description says the interface has them. Otherwise
        // the list stays empty, even if report ids were given.
        if (p.hasElements)
            p.inputReportElements = i->description.elements;
        return p;
    }
    std::uint64_t AddInterest(HidServiceId service,
                              std::function<void(std::uint32_t message)> onMessage) override {
        // Token 0 means refused, because the service is gone or there is nothing to call.
        if (m_State->FindAttached(service) == nullptr || !onMessage)
            return 0;
        const std::uint64_t token = m_State->nextToken++;
        m_State->interests[token] = {service, std::move(onMessage)};
        return token;
    }
    void RemoveInterest(std::uint64_t token) override { m_State->interests.erase(token); }

  private:
    std::shared_ptr<SimState> m_State;
};

// Keeps the device id and not a pointer, and looks the device up on each call, so an object that
// is still open notices an unplug.
class SimUsbDevice final : public UsbDevice {
  public:
    SimUsbDevice(std::shared_ptr<SimState> state, std::uint64_t device)
        : m_State(std::move(state)), m_Device(device) {}

    // Still answers after an unplug, since the device entry remains. Only an unknown id gives 0.
    std::uint32_t LocationId() const override {
        const auto it = m_State->devices.find(m_Device);
        return it == m_State->devices.end() ? 0 : it->second.locationId;
    }
    // Copies as much of the raw descriptor as fits and reports success even when it was cut short.
    // With a 6 byte descriptor and a capacity of 2, the caller gets 2 bytes, the first of which
    // still says 6, so it can ask again with enough room.
    int GetStringDescriptor(std::uint8_t index, std::uint8_t* buffer, std::size_t capacity,
                            std::size_t& transferred) override {
        transferred = 0;
        const auto it = m_State->devices.find(m_Device);
        if (it == m_State->devices.end() || !it->second.plugged)
            return kStatusNoDevice;
        const auto& descriptors = it->second.description.stringDescriptors;
        const auto found = descriptors.find(index);
        if (found == descriptors.end())
            return kStatusError;
        // Without a buffer nothing is copied: the call succeeds for a known index with
        // `transferred` at 0.
        if (buffer == nullptr)
            capacity = 0;
        transferred = std::min(capacity, found->second.size());
        if (transferred > 0)
            std::memcpy(buffer, found->second.data(), transferred);
        return 0;
    }

  private:
    std::shared_ptr<SimState> m_State;
    std::uint64_t m_Device;
};

class SimUsbAccess final : public UsbAccess {
  public:
    explicit SimUsbAccess(std::shared_ptr<SimState> state) : m_State(std::move(state)) {}
    // Sets `status` on every path. Opening does not claim the device, so several UsbDevice objects
    // for the same one can exist together.
    std::unique_ptr<UsbDevice> Open(HidServiceId service, int& status) override {
        const SimState::Interface* i = m_State->FindAttached(service);
        if (i == nullptr) {
            status = kStatusNoDevice;
            return nullptr;
        }
        // DeviceOf cannot return null here, because an interface is created only along with its
        // device and device entries are never erased.
        if (m_State->DeviceOf(*i)->usbOpenFails) {
            status = kStatusError;
            return nullptr;
        }
        status = 0;
        return std::make_unique<SimUsbDevice>(m_State, i->device);
    }

  private:
    std::shared_ptr<SimState> m_State;
};

// An exclusive hold on one interface. It owns the interface only while its handle matches the
// stored one, and releases it on destruction. Copying is disabled because two objects with one
// handle would each release it.
class SimHidDevice final : public HidDevice {
  public:
    SimHidDevice(std::shared_ptr<SimState> state, HidServiceId service, std::uint64_t handle)
        : m_State(std::move(state)), m_Service(service), m_Handle(handle) {}
    ~SimHidDevice() override {
        SimState::Interface* i = Mine();
        // No match means the interface is no longer held under this handle, so there is nothing to
        // release.
        if (i == nullptr)
            return;
        i->openHandle = 0;
        // Dropping the callback here means Report can no longer call into a closed device.
        i->onReport = nullptr;
    }
    SimHidDevice(const SimHidDevice&) = delete;
    SimHidDevice& operator=(const SimHidDevice&) = delete;

    // The depth is ignored because nothing is queued: Report calls the callback directly. A second
    // call replaces the callback.
    bool StartQueue(std::size_t /*depth*/, ReportCallback onReport) override {
        SimState::Interface* i = Mine();
        if (i == nullptr || !i->attached)
            return false;
        i->onReport = std::move(onReport);
        return true;
    }
    // Records the report first and then answers with the status set for the device, so a test that
    // simulates a failure still sees what was sent. Reports to an unplugged interface are not
    // recorded.
    int SetOutputReport(std::uint8_t reportId, const std::uint8_t* data, std::size_t length,
                        std::uint32_t timeoutMs) override {
        SimState::Interface* i = Mine();
        if (i == nullptr || !i->attached)
            return kStatusNoDevice;
        RecordedOutputReport report{reportId, {}, timeoutMs};
        // Without data the report is recorded with no bytes, whatever the length says.
        if (data != nullptr)
            report.bytes.assign(data, data + length);
        i->outputs.push_back(std::move(report));
        const SimState::Device* device = m_State->DeviceOf(*i);
        return device == nullptr ? kStatusNoDevice : device->outputStatus;
    }

  private:
    // The interface if this object still holds it, attached or not; callers that need a live
    // device check that themselves.
    SimState::Interface* Mine() {
        SimState::Interface* i = m_State->FindInterface(m_Service);
        return i != nullptr && i->openHandle == m_Handle ? i : nullptr;
    }

    std::shared_ptr<SimState> m_State;
    HidServiceId m_Service;
    std::uint64_t m_Handle;
};

class SimHidAccess final : public HidAccess {
  public:
    explicit SimHidAccess(std::shared_ptr<SimState> state) : m_State(std::move(state)) {}
    // Tells two failures apart: a missing service sets `pluginFailed`, while a held or blocked one
    // leaves it false and reports exclusive access.
    std::unique_ptr<HidDevice> Open(HidServiceId service, int& status,
                                    bool& pluginFailed) override {
        pluginFailed = false;
        SimState::Interface* i = m_State->FindAttached(service);
        if (i == nullptr) {
            status = kStatusNoDevice;
            pluginFailed = true;
            return nullptr;
        }
        // A non-zero handle means another HidDevice is open, so only one can exist per interface
        // until it is destroyed.
        if (m_State->DeviceOf(*i)->hidOpenFails || i->openHandle != 0) {
            status = kStatusExclusiveAccess;
            return nullptr;
        }
        status = 0;
        i->openHandle = m_State->nextHandle++;
        return std::make_unique<SimHidDevice>(m_State, service, i->openHandle);
    }

  private:
    std::shared_ptr<SimState> m_State;
};

// Receives the input the program generates. Events are dropped silently unless Connect has
// succeeded, and accepted ones are recorded in the order they were posted.
class SimEventSink final : public EventSink {
  public:
    explicit SimEventSink(std::shared_ptr<SimState> state) : m_State(std::move(state)) {}

    bool Connect() override {
        // Takes the availability as it is now. If the service comes back later, Connect has to be
        // called again.
        m_State->connected = m_State->eventServiceAvailable;
        return m_State->connected;
    }
    void Disconnect() override { m_State->connected = false; }
    void SetDoubleClick(double space, double seconds) override {
        // Stored even without a connection, and not recorded as an event.
        m_State->doubleClick = {space, seconds};
    }
    void PostHidEvent(std::uint32_t type, IOGPoint location, const EventData& data,
                      std::uint32_t /*dataVersion*/, std::uint32_t flags,
                      std::uint32_t options) override {
        if (!m_State->connected)
            return;
        RecordedEvent event{RecordedEvent::Kind::Hid};
        event.type = type;
        event.location = location;
        event.data = data;
        event.flags = flags;
        event.options = options;
        // Only these two types move the simulated cursor. Button and proximity events leave it
        // where it is.
        if (type == kEventMouseMoved || type == kEventLeftMouseDragged) {
            // Moves and drags carry the new absolute screen point in dx/dy.
            MouseMoveEventData move;
            // Copied out for the same reason as in the log code: the bytes have no guaranteed
            // alignment for the record.
            std::memcpy(&move, data.bytes, sizeof move);
            m_State->cursor = {static_cast<double>(move.dx), static_cast<double>(move.dy)};
        }
        m_State->Record(event);
    }
    void PostProximityCompanion(const ProximityCompanionEvent& companion) override {
        if (!m_State->connected)
            return;
        RecordedEvent event{RecordedEvent::Kind::ProximityCompanion};
        event.companion = companion;
        // The 16-bit location is a clamped copy. The exact doubles stay in `companion`, and the
        // log line uses those.
        event.location = {ScreenCoordinate(companion.x), ScreenCoordinate(companion.y)};
        m_State->Record(event);
    }
    void PostScroll(std::int32_t lines) override {
        if (!m_State->connected)
            return;
        RecordedEvent event{RecordedEvent::Kind::Scroll};
        event.lines = lines;
        m_State->Record(event);
    }
    bool HasKeyboard() const override { return m_State->keyboardAvailable; }
    void PostKey(std::uint16_t virtualKey, bool down) override {
        // A key needs both the connection and a keyboard, while the other events need only the
        // connection.
        if (!m_State->connected || !m_State->keyboardAvailable)
            return;
        RecordedEvent event{RecordedEvent::Kind::Key};
        event.key = virtualKey;
        event.down = down;
        m_State->Record(event);
    }

  private:
    std::shared_ptr<SimState> m_State;
};

class SimDisplayService final : public DisplayService {
  public:
    explicit SimDisplayService(std::shared_ptr<SimState> state) : m_State(std::move(state)) {}
    std::vector<Display> ActiveDisplays(std::size_t max) const override {
        const auto& all = m_State->displays;
        // Returns at most `max` displays from the front of the list. Taking the smaller of the two
        // counts keeps the end iterator inside the list.
        return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(max, all.size()))};
    }
    // The first display in the list counts as the main one, which MainScreenFrame relies on too.
    // With no displays the id is 0.
    std::uint32_t MainDisplayId() const override {
        return m_State->displays.empty() ? 0 : m_State->displays.front().id;
    }
    void SetReconfigurationCallback(std::function<void()> callback) override {
        m_State->onReconfigured = std::move(callback);
    }

  private:
    std::shared_ptr<SimState> m_State;
};

class SimCursorService final : public CursorService {
  public:
    explicit SimCursorService(std::shared_ptr<SimState> state) : m_State(std::move(state)) {}
    CursorPosition Position() const override { return m_State->cursor; }

  private:
    std::shared_ptr<SimState> m_State;
};

class SimFrontApplication final : public FrontApplication {
  public:
    explicit SimFrontApplication(std::shared_ptr<SimState> state) : m_State(std::move(state)) {}
    std::optional<std::string> Name() const override { return m_State->frontApplication; }

  private:
    std::shared_ptr<SimState> m_State;
};

class SimProcessList final : public ProcessList {
  public:
    explicit SimProcessList(std::shared_ptr<SimState> state) : m_State(std::move(state)) {}
    std::vector<std::string> RunningProcessNames() const override { return m_State->processes; }

  private:
    std::shared_ptr<SimState> m_State;
};

class SimLauncher final : public Launcher {
  public:
    explicit SimLauncher(std::shared_ptr<SimState> state) : m_State(std::move(state)) {}
    bool OpenPath(const std::string& path) override { return Open(path); }
    bool OpenUrl(const std::string& url) override { return Open(url); }

  private:
    // Nothing is really launched: paths and URLs go into the same list and produce the same log
    // line. Only an empty target fails.
    bool Open(const std::string& target) {
        if (target.empty())
            return false;
        m_State->opened.push_back(target);
        m_State->Write(OpenJson(target));
        return true;
    }
    std::shared_ptr<SimState> m_State;
};

class SimSystemLog final : public SystemLog {
  public:
    explicit SimSystemLog(std::shared_ptr<SimState> state) : m_State(std::move(state)) {}
    // Kept in memory for SystemLogLines only; these lines do not go to the simulator log.
    void Write(const std::string& line) override { m_State->systemLogLines.push_back(line); }

  private:
    std::shared_ptr<SimState> m_State;
};

class SimStrings final : public LocalizedStrings {
  public:
    // Answers with the caller's fallback, so results do not depend on any language setting.
    std::string Get(const std::string& /*key*/, const std::string& fallback) const override {
        return fallback;
    }
};

// Compares exactly, with no tolerance, so even a tiny change counts as a new frame.
bool SameFrame(const OverlayFrame& a, const OverlayFrame& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Keeps the window's current state and records a full copy at each real change. Setting the value
// it already has records nothing, so repeated updates do not fill the log. Destroying the window
// records nothing either.
class SimOverlayWindow final : public OverlayWindow {
  public:
    SimOverlayWindow(std::shared_ptr<SimState> state, const std::string& name,
                     const OverlayFrame& frame)
        : m_State(std::move(state)) {
        m_Current.window = name;
        m_Current.frame = frame;
        // Creation is recorded too, so a window shows up in the list before its first change.
        m_State->RecordOverlay(m_Current);
    }
    void SetFrame(const OverlayFrame& frame) override {
        if (SameFrame(frame, m_Current.frame))
            return;
        m_Current.frame = frame;
        // A hidden window's frame shows up in the line of its next show.
        if (m_Current.visible)
            m_State->RecordOverlay(m_Current);
    }
    OverlayFrame Frame() const override { return m_Current.frame; }
    void SetText(const std::string& text) override {
        if (text == m_Current.text)
            return;
        m_Current.text = text;
        // Recorded even while the window is hidden, unlike a change of frame.
        m_State->RecordOverlay(m_Current);
    }
    void SetVisible(bool visible) override {
        if (visible == m_Current.visible)
            return;
        m_Current.visible = visible;
        m_State->RecordOverlay(m_Current);
    }

  private:
    std::shared_ptr<SimState> m_State;
    RecordedOverlay m_Current;
};

class SimOverlayFactory final : public OverlayFactory {
  public:
    explicit SimOverlayFactory(std::shared_ptr<SimState> state) : m_State(std::move(state)) {}
    std::unique_ptr<OverlayWindow> Create(const std::string& name, const OverlayFrame& frame,
                                          const OverlayStyle& /*style*/) override {
        return std::make_unique<SimOverlayWindow>(m_State, name, frame);
    }
    // The bounds of the first display, or an empty frame when there is none.
    OverlayFrame MainScreenFrame() const override {
        if (m_State->displays.empty())
            return {0, 0, 0, 0};
        const DisplayBounds& b = m_State->displays.front().bounds;
        return {b.x, b.y, b.width, b.height};
    }

  private:
    std::shared_ptr<SimState> m_State;
};

}  // namespace

// Holds the world's share of the state. The backends hold their own shares, so the state lives
// until the last of them is gone.
struct SimWorld::Impl {
    std::shared_ptr<SimState> state;
};

SimWorld::SimWorld(RunLoop& loop, SimLog* log) : m_Impl(std::make_unique<Impl>()) {
    m_Impl->state = std::make_shared<SimState>(loop, log);
    // Can only be set once the shared pointer exists, and must be set before the first arrival,
    // because posted notifications go through it.
    m_Impl->state->self = m_Impl->state;
}

SimWorld::~SimWorld() = default;

// Plugs all interfaces in the description's order by passing 0, 1, 2 and so on to PlugInterfaces.
std::uint64_t SimWorld::Plug(const SimDeviceDescription& device, std::uint32_t locationId) {
    std::vector<std::size_t> order(device.interfaces.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    return PlugInterfaces(device, locationId, order);
}

// Plugs the chosen interfaces in the given arrival order and returns the new device id. With three
// interfaces and the order {2, 0, 2, 9}, interface 2 arrives first and then 0; the second 2 and
// the 9 are skipped. An empty order still creates a device, but one without services.
std::uint64_t SimWorld::PlugInterfaces(const SimDeviceDescription& device, std::uint32_t locationId,
                                       const std::vector<std::size_t>& interfaceOrder) {
    SimState& s = *m_Impl->state;
    const std::uint64_t id = s.nextDevice++;
    SimState::Device& plugged = s.devices[id];
    plugged.description = device;
    // A location of 0 means the one from the description is used.
    plugged.locationId = locationId != 0 ? locationId : device.locationId;
    std::vector<HidServiceId> arrived;
    for (std::size_t index : interfaceOrder) {
        if (index >= device.interfaces.size())
            continue;
        // Compares with the interfaces already created for this device, so a repeated index cannot
        // create a second service.
        const bool twice = std::any_of(arrived.begin(), arrived.end(), [&](HidServiceId service) {
            return s.interfaces[service].index == index;
        });
        if (twice)
            continue;
        const HidServiceId service = s.nextService++;
        SimState::Interface& i = s.interfaces[service];
        i.service = service;
        i.device = id;
        i.index = static_cast<std::uint32_t>(index);
        i.description = device.interfaces[index];
        arrived.push_back(service);
    }
    plugged.services = arrived;
    // `arrived` keeps the order of arrival, while `services` goes back to the description's order.
    std::sort(plugged.services.begin(), plugged.services.end(),
              [&](HidServiceId a, HidServiceId b) {
                  return s.interfaces[a].index < s.interfaces[b].index;
              });
    // Announced only after every interface and the device are complete, so no lookup can meet a
    // half-built device.
    for (HidServiceId service : arrived)
        s.Arrive(service);
    return id;
}

// Detaches every interface and tells its watchers before returning. False means the id is unknown
// or the device was already unplugged.
bool SimWorld::Unplug(std::uint64_t device) {
    SimState& s = *m_Impl->state;
    const auto it = s.devices.find(device);
    if (it == s.devices.end() || !it->second.plugged)
        return false;
    // Set before any callback runs, so a USB request made from inside one already fails with the
    // no-device status.
    it->second.plugged = false;
    const std::vector<HidServiceId> services = it->second.services;
    for (HidServiceId service : services) {
        SimState::Interface* i = s.FindInterface(service);
        if (i == nullptr)
            continue;
        // An open HidDevice keeps its handle, so IsSeized stays true until the program destroys
        // that object.
        i->attached = false;
        // An arrival not yet collected is withdrawn, so Next does not hand out a service that has
        // gone.
        s.pending.erase(std::remove(s.pending.begin(), s.pending.end(), service), s.pending.end());
        // The tokens are collected first because a callback may add or remove interests, which
        // would upset a loop over the map itself.
        std::vector<std::uint64_t> tokens;
        for (const auto& [token, interest] : s.interests) {
            if (interest.first == service)
                tokens.push_back(token);
        }
        for (std::uint64_t token : tokens) {
            const auto found = s.interests.find(token);
            if (found == s.interests.end())
                continue;                           // removed by an earlier callback
            auto onMessage = found->second.second;  // the callback may remove itself
            // Called directly and not posted, so watchers have run by the time Unplug returns. The
            // interest stays registered until RemoveInterest.
            onMessage(kMessageServiceIsTerminated);
        }
    }
    return true;
}

// Delivers one input report straight to the program, on the caller's stack. False means there was
// no receiver: an unknown or unplugged interface, or one on which StartQueue has not been called.
bool SimWorld::Report(std::uint64_t device, std::uint32_t interfaceIndex, const std::uint8_t* bytes,
                      std::size_t length) {
    SimState::Interface* i = m_Impl->state->FindByIndex(device, interfaceIndex);
    if (i == nullptr || !i->attached || !i->onReport)
        return false;
    // The callback gets a private copy of the bytes. A null pointer gives an empty report,
    // whatever the length.
    const std::vector<std::uint8_t> report(bytes, bytes + (bytes != nullptr ? length : 0));
    auto onReport = i->onReport;  // the callback may close the device
    onReport(report.data(), report.size());
    return true;
}

void SimWorld::SetDisplays(const std::vector<Display>& displays) {
    SimState& s = *m_Impl->state;
    // The callback runs twice: here, where the program still sees the old list, and again below
    // with the new one.
    if (auto before = s.onReconfigured)
        before();
    s.displays = displays;
    // Read again because the first call may have replaced or removed the callback.
    if (auto after = s.onReconfigured)
        after();
}

std::vector<Display> SimWorld::Displays() const {
    return m_Impl->state->displays;
}

void SimWorld::SetFrontApplication(std::optional<std::string> name) {
    m_Impl->state->frontApplication = std::move(name);
}

void SimWorld::SetCursor(double x, double y) {
    // Moves the cursor without recording an event, as if the user had done it outside the program.
    m_Impl->state->cursor = {x, y};
}

CursorPosition SimWorld::Cursor() const {
    return m_Impl->state->cursor;
}

void SimWorld::SetRunningProcesses(std::vector<std::string> names) {
    m_Impl->state->processes = std::move(names);
}

void SimWorld::SetEventServiceAvailable(bool available) {
    m_Impl->state->eventServiceAvailable = available;
    // Losing the service also breaks the current connection. Making it available again does not
    // restore it; the program must call Connect.
    if (!available)
        m_Impl->state->connected = false;
}

void SimWorld::SetKeyboardAvailable(bool available) {
    m_Impl->state->keyboardAvailable = available;
}

void SimWorld::InvalidateIteratorOnce() {
    // Only the next call to Next is affected, since that call clears the flag.
    m_Impl->state->invalidateOnce = true;
}

// Affects later opens only; USB devices already open keep working. As in the next two setters, an
// unknown id is ignored.
void SimWorld::SetUsbOpenFails(std::uint64_t device, bool fails) {
    const auto it = m_Impl->state->devices.find(device);
    if (it != m_Impl->state->devices.end())
        it->second.usbOpenFails = fails;
}

void SimWorld::SetHidOpenFails(std::uint64_t device, bool fails) {
    const auto it = m_Impl->state->devices.find(device);
    if (it != m_Impl->state->devices.end())
        it->second.hidOpenFails = fails;
}

void SimWorld::SetOutputReportStatus(std::uint64_t device, int status) {
    // SetOutputReport returns this value after recording the report; 0 is the initial setting.
    const auto it = m_Impl->state->devices.find(device);
    if (it != m_Impl->state->devices.end())
        it->second.outputStatus = status;
}

// A reference to the live list, so it grows with later events, and iterators into it may become
// invalid when one is added.
const std::vector<RecordedEvent>& SimWorld::Events() const {
    return m_Impl->state->events;
}

void SimWorld::ClearEvents() {
    // Empties the list in memory only. Lines already in the log file stay there.
    m_Impl->state->events.clear();
}

// Returns a copy, which later reports do not change. It still works after an unplug, and an
// unknown device or index gives an empty list.
std::vector<RecordedOutputReport> SimWorld::OutputReports(std::uint64_t device,
                                                          std::uint32_t interfaceIndex) const {
    const SimState::Interface* i = m_Impl->state->FindByIndex(device, interfaceIndex);
    return i == nullptr ? std::vector<RecordedOutputReport>{} : i->outputs;
}

const std::vector<std::string>& SimWorld::OpenedPaths() const {
    return m_Impl->state->opened;
}

const std::vector<std::string>& SimWorld::SystemLogLines() const {
    return m_Impl->state->systemLogLines;
}

bool SimWorld::IsSeized(std::uint64_t device, std::uint32_t interfaceIndex) const {
    const SimState::Interface* i = m_Impl->state->FindByIndex(device, interfaceIndex);
    return i != nullptr && i->openHandle != 0;
}

const std::vector<RecordedOverlay>& SimWorld::OverlayChanges() const {
    return m_Impl->state->overlayChanges;
}

std::pair<double, double> SimWorld::DoubleClick() const {
    return m_Impl->state->doubleClick;
}

bool SimWorld::EventSinkConnected() const {
    return m_Impl->state->connected;
}

// Creates the backends, each with its own share of the state, so they stay usable after the world
// is gone as long as the loop and log exist. SimStrings needs no state. The run loop, clock, event
// transport, notifications and config are not touched here.
void SimWorld::Fill(Platform& platform) {
    const auto& s = m_Impl->state;
    platform.devices = std::make_unique<SimDeviceNotifier>(s);
    platform.usb = std::make_unique<SimUsbAccess>(s);
    platform.hid = std::make_unique<SimHidAccess>(s);
    platform.events = std::make_unique<SimEventSink>(s);
    platform.displays = std::make_unique<SimDisplayService>(s);
    platform.cursor = std::make_unique<SimCursorService>(s);
    platform.frontApplication = std::make_unique<SimFrontApplication>(s);
    platform.processes = std::make_unique<SimProcessList>(s);
    platform.launcher = std::make_unique<SimLauncher>(s);
    platform.systemLog = std::make_unique<SimSystemLog>(s);
    platform.strings = std::make_unique<SimStrings>();
    platform.overlays = std::make_unique<SimOverlayFactory>(s);
}

}  // namespace ink::platform::sim
