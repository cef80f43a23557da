/*
 * Finds hidraw devices through libudev, turns them into HidrawNode entries in the shared table,
 * and hands out their ids one at a time. Start opens a netlink monitor on the run loop and scans
 * what is already plugged in; both ways lead through Attach, which queues new ids in m_Pending.
 * Signal then calls the matched callback once, and the consumer calls Next until it returns Empty,
 * which arms the next signal. Removal goes through Detach, which tells the registered interests
 * that their service is gone. When the kernel drops events, Next returns Invalidated until Reset
 * has compared the table with a new scan.
 */
#include "platform/linux/UdevDeviceSource.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/linux/ReportDescriptor.h"

namespace ink::platform::linux_backend {

namespace {

std::string SysAttr(udev_device* dev, const char* name) {
    const char* v = dev ? udev_device_get_sysattr_value(dev, name) : nullptr;
    return v ? v : "";
}

// Text that does not start with a number gives 0, the same as a missing attribute. The base comes
// from the caller because sysfs prints ids in hex and bus numbers in decimal: "1a2b" in base 16
// gives 6699, "12" in base 10 gives 12.
int ParseInt(const std::string& text, int base) {
    if (text.empty())
        return 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, base);
    return (end == text.c_str()) ? 0 : static_cast<int>(v);
}

// The sysfs file of the hid device works everywhere (also in a umockdev testbed); the
// ioctl on the node is the fallback for kernels or sandboxes without it.
std::optional<std::vector<std::uint8_t>> ReadReportDescriptor(const std::string& hidSyspath,
                                                              const char* devnode) {
    if (!hidSyspath.empty()) {
        std::ifstream file(hidSyspath + "/report_descriptor", std::ios::binary);
        if (file) {
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                            std::istreambuf_iterator<char>());
            // An empty file counts as no answer, so the ioctl path below still gets its turn.
            if (!bytes.empty())
                return bytes;
        }
    }
    if (!devnode)
        return std::nullopt;
    const int fd = ::open(devnode, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    int size = 0;
    hidraw_report_descriptor desc{};
    std::optional<std::vector<std::uint8_t>> result;
    // The descriptor is copied into the fixed array desc.value, so a size outside 1 to
    // HID_MAX_DESCRIPTOR_SIZE is refused.
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
        // The kernel reads desc.size to learn how many bytes to copy, so it has to be set before
        // the second ioctl.
        desc.size = static_cast<std::uint32_t>(size);
        if (::ioctl(fd, HIDIOCGRDESC, &desc) == 0) {
            result.emplace(desc.value, desc.value + desc.size);
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

UdevDeviceSource::UdevDeviceSource(RunLoop& loop, std::shared_ptr<HidrawNodes> nodes)
    : m_Loop(loop), m_Nodes(std::move(nodes)) {}

// The flag goes false first, so that a signal still waiting in the run loop sees it and leaves the
// destroyed object alone.
UdevDeviceSource::~UdevDeviceSource() {
    *m_Alive = false;
    Stop();
}

// Returns false only when no udev context can be made. Without a monitor the devices present now
// are still reported, but later arrivals and removals are not.
bool UdevDeviceSource::Start(std::function<void()> onMatched) {
    Stop();
    m_OnMatched = std::move(onMatched);
    m_Udev = udev_new();
    if (!m_Udev)
        return false;
    // The monitor is listening before the enumeration, so that a device plugged in between
    // is seen at least once (Attach ignores a syspath it already knows).
    m_Monitor = udev_monitor_new_from_netlink(m_Udev, "udev");
    if (m_Monitor) {
        udev_monitor_filter_add_match_subsystem_devtype(m_Monitor, "hidraw", nullptr);
        if (udev_monitor_enable_receiving(m_Monitor) == 0) {
            // OnMonitorReadable reads until nothing is left, so the socket must be non-blocking or
            // the last read would hang the loop.
            const int fd = udev_monitor_get_fd(m_Monitor);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            m_Source = m_Loop.AddFdSource(fd, [this] { OnMonitorReadable(); });
        }
    }
    Enumerate();
    // Devices known from an earlier Start are pending again too.
    m_Pending.clear();
    // Enumerate has queued just the ids it added, so the queue is rebuilt from the whole table;
    // clearing it first keeps an id from being listed twice.
    for (const auto& [id, node] : m_Nodes->All())
        m_Pending.push_back(id);
    if (!m_Pending.empty()) {
        std::weak_ptr<bool> alive = m_Alive;
        // Posted rather than called, so that the callback runs after Start has returned. The weak
        // flag covers a source destroyed before the loop gets there.
        m_Loop.Post([this, alive] {
            if (auto a = alive.lock(); a && *a)
                Signal();
        });
    }
    return true;
}

// Can be called repeatedly, since each handle is tested and then cleared. The fd source goes
// before the monitor, which owns the fd. The node table, the interests and m_OnMatched are kept,
// so ids survive a restart.
void UdevDeviceSource::Stop() {
    if (m_Source)
        m_Loop.RemoveSource(m_Source);
    m_Source = 0;
    if (m_Monitor)
        udev_monitor_unref(m_Monitor);
    m_Monitor = nullptr;
    if (m_Udev)
        udev_unref(m_Udev);
    m_Udev = nullptr;
    m_Pending.clear();
    m_Armed = true;
    m_Invalidated = false;
}

// Hands out ids in the order they were queued. Lost events take precedence over queued ids. Of the
// three results only Empty sets m_Armed, so a consumer that stops halfway gets no further signal.
MatchResult UdevDeviceSource::Next(HidServiceId& service) {
    if (m_Invalidated)
        return MatchResult::Invalidated;
    if (m_Pending.empty()) {
        m_Armed = true;
        return MatchResult::Empty;
    }
    service = m_Pending.front();
    m_Pending.pop_front();
    return MatchResult::Device;
}

// With nodes A and B in the table and B and C found by the scan, A is detached, B is queued again
// and Enumerate adds C. No signal is sent from here; the caller goes on with Next by itself.
void UdevDeviceSource::Reset() {
    m_Invalidated = false;
    m_Pending.clear();
    if (!m_Udev)
        return;
    // Devices that vanished while events were lost terminate now; the rest is pending again.
    std::map<std::string, bool> present;
    udev_enumerate* en = udev_enumerate_new(m_Udev);
    if (en) {
        udev_enumerate_add_match_subsystem(en, "hidraw");
        udev_enumerate_scan_devices(en);
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
            present[udev_list_entry_get_name(entry)] = true;
        }
        udev_enumerate_unref(en);
    }
    for (const auto& [id, node] : m_Nodes->All()) {
        if (!present.count(node.syspath))
            Detach(node.syspath);
    }
    // Known ids are queued before Enumerate runs. Attach skips those and appends just the new
    // ones, so no id is queued twice.
    for (const auto& [id, node] : m_Nodes->All())
        m_Pending.push_back(id);
    Enumerate();
}

// A node without a usb_device above it stays in the table but yields no properties.
std::optional<HidServiceProperties> UdevDeviceSource::Properties(HidServiceId service) {
    auto node = m_Nodes->Find(service);
    if (!node || node->usbSyspath.empty())
        return std::nullopt;
    return node->properties;
}

// An unknown service or an empty callback gives 0 and registers nothing. Otherwise the token,
// taken from a rising counter, is the key for RemoveInterest.
std::uint64_t UdevDeviceSource::AddInterest(HidServiceId service,
                                            std::function<void(std::uint32_t)> onMessage) {
    if (!m_Nodes->Find(service) || !onMessage)
        return 0;
    const std::uint64_t token = m_NextToken++;
    m_Interests.emplace(token, Interest{service, std::move(onMessage)});
    return token;
}

void UdevDeviceSource::RemoveInterest(std::uint64_t token) {
    m_Interests.erase(token);
}

// Walks up from the hidraw device to its hid and usb_device parents. Only a missing syspath makes
// it fail; other missing parts leave their fields at the defaults.
std::optional<HidrawNode> UdevDeviceSource::DescribeHidraw(udev_device* hidraw) {
    if (!hidraw || !udev_device_get_syspath(hidraw))
        return std::nullopt;
    HidrawNode node;
    node.syspath = udev_device_get_syspath(hidraw);
    const char* devnode = udev_device_get_devnode(hidraw);
    if (devnode)
        node.devnode = devnode;

    // Parents returned by libudev belong to the child device, so neither hid nor usb is
    // unreferenced here.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (hid) {
        node.hidSyspath = udev_device_get_syspath(hid);
        const char* name = udev_device_get_property_value(hid, "HID_NAME");
        if (name)
            node.properties.product = name;
    }
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
    if (usb) {
        node.usbSyspath = udev_device_get_syspath(usb);
        node.properties.idVendor = ParseInt(SysAttr(usb, "idVendor"), 16);
        node.properties.idProduct = ParseInt(SysAttr(usb, "idProduct"), 16);
        node.busnum = ParseInt(SysAttr(usb, "busnum"), 10);
        node.devnum = ParseInt(SysAttr(usb, "devnum"), 10);
        node.locationId = UsbLocationId(node.busnum, SysAttr(usb, "devpath"));
    }
    // hasElements is set whenever a descriptor could be read, whatever the parser finds in it.
    if (auto desc = ReadReportDescriptor(node.hidSyspath, devnode)) {
        const auto parsed = ParseReportDescriptor(desc->data(), desc->size());
        node.properties.hasElements = true;
        node.properties.inputReportElements = parsed.elements;
    }
    return node;
}

void UdevDeviceSource::OnMonitorReadable() {
    if (!m_Monitor)
        return;
    bool grew = false;
    for (;;) {
        // A null device can mean an empty queue or an error, told apart by errno alone, so an old
        // value must not linger.
        errno = 0;
        udev_device* dev = udev_monitor_receive_device(m_Monitor);
        if (!dev) {
            // ENOBUFS (reported once): the kernel dropped events for us; arrivals may have
            // been missed. The socket holds more after it.
            if (errno == ENOBUFS && !m_Invalidated) {
                m_Invalidated = true;
                grew = true;
                continue;
            }
            break;
        }
        const char* action = udev_device_get_action(dev);
        const char* syspath = udev_device_get_syspath(dev);
        if (action && syspath) {
            const std::string a = action;
            if (a == "add") {
                // Attach queues nothing for a syspath it already knows. Comparing the size just
                // around the call shows whether it did, unaffected by removals in the same batch.
                const std::size_t before = m_Pending.size();
                Attach(dev);
                grew = grew || m_Pending.size() > before;
            } else if (a == "remove") {
                Detach(syspath);
            }
        }
        udev_device_unref(dev);
        if (!m_Monitor)
            break;  // a callback stopped us
    }
    if (grew)
        Signal();
}

void UdevDeviceSource::Enumerate() {
    udev_enumerate* en = udev_enumerate_new(m_Udev);
    if (!en)
        return;
    udev_enumerate_add_match_subsystem(en, "hidraw");
    udev_enumerate_scan_devices(en);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
        udev_device* dev = udev_device_new_from_syspath(m_Udev, udev_list_entry_get_name(entry));
        if (dev) {
            Attach(dev);
            udev_device_unref(dev);
        }
    }
    udev_enumerate_unref(en);
}

void UdevDeviceSource::Attach(udev_device* hidraw) {
    const char* syspath = udev_device_get_syspath(hidraw);
    if (!syspath || m_Nodes->FindBySyspath(syspath))
        return;
    auto node = DescribeHidraw(hidraw);
    if (!node)
        return;
    m_Pending.push_back(m_Nodes->Add(std::move(*node)));
}

// The node leaves the table and the queue before the callbacks run, so a callback that asks for
// the service no longer finds it.
void UdevDeviceSource::Detach(const std::string& syspath) {
    const auto id = m_Nodes->FindBySyspath(syspath);
    if (!id)
        return;
    m_Nodes->Remove(*id);
    std::erase(m_Pending, *id);
    // Callbacks may add or remove interests, which would upset a loop over the map, so the tokens
    // are collected first and each is looked up again.
    std::vector<std::uint64_t> tokens;
    for (const auto& [token, interest] : m_Interests) {
        if (interest.service == *id)
            tokens.push_back(token);
    }
    std::weak_ptr<bool> alive = m_Alive;
    for (std::uint64_t token : tokens) {
        auto it = m_Interests.find(token);
        if (it == m_Interests.end())
            continue;  // removed by an earlier callback
        // The copy keeps the function alive if the callback removes its own interest.
        auto callback = it->second.onMessage;
        callback(kMessageServiceIsTerminated);
        // The callback may have destroyed this object, and then no member may be touched again.
        if (auto a = alive.lock(); !a || !*a)
            return;
    }
    for (std::uint64_t token : tokens)
        m_Interests.erase(token);
}

void UdevDeviceSource::Signal() {
    if (!m_Armed || !m_OnMatched)
        return;
    if (m_Pending.empty() && !m_Invalidated)
        return;
    // Disarmed before the call, because the callback may run Next down to Empty and arm it again;
    // disarming afterwards would undo that and silence later arrivals.
    m_Armed = false;
    // Called through a copy, since the callback may call Start, which replaces m_OnMatched.
    auto callback = m_OnMatched;
    callback();
}

}  // namespace ink::platform::linux_backend
