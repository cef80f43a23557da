/*
 * Attaches and detaches pen tablets as the platform's device notifier reports them, and tells the
 * event handler about it. Open starts the notifier, whose arrival callback drains pending
 * services, validates and configures each, then registers for its termination; that message later
 * saves, announces, unlinks and destroys the tablet. m_Tablets owns the objects, while
 * m_DeviceArray holds raw pointers to the heads of linked groups sharing a location, so an object
 * must leave the array and its chain before it is freed. Display changes are passed on through the
 * same array, and the relay program is started if it is not running.
 */
#include "inkhost/TabletCenter.h"

#include <algorithm>
#include <cstdio>

#include "inkhost/AEEventHandler.h"
#include "inkhost/HotCell.h"
#include "inkhost/SettingsSchema.h"
#include "inkhost/Tablet.h"

namespace ink::host {

namespace pf = ink::platform;

namespace {

constexpr const char* kDefaultRoot = "/opt/inkdriver";
constexpr const char* kRelayName = "InkRelay";
constexpr const char* kRelayInSupportDir = "/Library/Application Support/DEVadozu/InkRelay";

// A platform that keeps invalidating its arrival iterator must not hold the pass forever.
constexpr int kMaxIteratorResets = 8;

}  // namespace

CTabletCenter::CTabletCenter(pf::Platform& platform, CAEEventHandler& events)
    : m_Platform(platform),
      m_Events(events),
      m_PropertyList(platform.files ? *platform.files : NoFileSystem()),
      m_HidSystem(*platform.events, *platform.displays, [this] { DisplayInfoChange(); }) {
    // HasRoomFor admits a new group only below this limit, so attaching does not reallocate the
    // array.
    m_DeviceArray.reserve(kMaxDeviceGroups);
}

CTabletCenter::~CTabletCenter() {
    Close();
    m_Tablets.clear();
}

// Null selects the built-in m_FileSettings, so m_Settings is never left null by this call.
void CTabletCenter::SetSettingsStore(SettingsStore* store) {
    m_Settings = store ? store : &m_FileSettings;
}

bool CTabletCenter::Open() {
    // A reload would leave the views of existing tablets pointing into the old trees.
    if (m_Tablets.empty()) {
        LoadSettingFiles(m_PropertyList, m_Platform);
    }
    if (!m_HidSystem.ConnectHIDPort()) {
        return false;
    }
    if (!m_Platform.devices->Start([this] { HidDeviceConnectingCallback(); })) {
        return false;
    }
    // Set only after Start succeeded, so Close stops the notifier only when it was really started.
    m_bWatching = true;
    // Runs one pass directly so that devices already pending are attached before Open returns.
    // Later passes come through the callback, and IsAttached keeps a device from being added
    // twice.
    HidDeviceConnectingCallback();

    if (m_Platform.overlays) {
        m_ShowInfoWindow =
            std::make_unique<CShowInfoWindow>(*m_Platform.overlays, *m_Platform.runLoop);
        m_ShowInfoWindow->OpenShowInfoWindow();

        pf::OverlayStyle style;
        style.red = style.green = style.blue = 0;
        style.alpha = 0.049;
        style.drawsText = false;
        m_FineModeWindow = m_Platform.overlays->Create("finemode", {0, 0, 200, 200}, style);
        if (m_FineModeWindow) {
            m_FineModeWindow->SetVisible(false);
        }
    }
    // The result is ignored: a relay that was not running does not make Open fail.
    DecideInkRelay();
    return true;
}

// Interests go first, while the tablets holding their tokens still exist. The raw pointers in
// m_DeviceArray are cleared before the owners in m_Tablets. The destructor calls this again after
// an explicit Close, which is why tokens are zeroed, m_bWatching is dropped and the windows are
// reset.
void CTabletCenter::Close() {
    // Tablets still attached (RemoveAllDevice normally ran first) stop listening before they go.
    for (const auto& tablet : m_Tablets) {
        if (tablet->m_InterestNotification != 0) {
            m_Platform.devices->RemoveInterest(tablet->m_InterestNotification);
            tablet->m_InterestNotification = 0;
        }
    }
    m_DeviceArray.clear();
    m_Tablets.clear();
    if (m_bWatching) {
        m_Platform.devices->Stop();
        m_bWatching = false;
    }
    m_HidSystem.DisconnectPort();
    if (m_ShowInfoWindow) {
        m_ShowInfoWindow->CloseShowInfoWindow();
        m_ShowInfoWindow.reset();
    }
    m_FineModeWindow.reset();
}

// Returns null when the properties cannot be read or the vendor and product pair is not in
// m_TabletList. The result is only partly set up: the caller still has to run GetDeviceInfo and
// the later steps before linking it.
std::unique_ptr<CTablet> CTabletCenter::TabletValidate(pf::HidServiceId service) {
    const std::optional<pf::HidServiceProperties> props = m_Platform.devices->Properties(service);
    if (!props) {
        return nullptr;
    }
    const std::int32_t vendor = props->idVendor;
    const std::int32_t product = props->idProduct;
    const bool supported = std::any_of(
        std::begin(m_TabletList), std::end(m_TabletList),
        [&](const TABLET_LIST& row) { return row.idVendor == vendor && row.idProduct == product; });
    if (!supported) {
        return nullptr;
    }
    // Taken only for supported devices and counted upward, so a handle kept by an old callback
    // does not match a newer tablet.
    const DeviceHandle handle = m_NextHandle++;
    std::unique_ptr<CTablet> tablet;
    // For kVendorPen the product decides: a listed 0x1001 becomes a CTabletMonitor with DeviceType
    // 1, a listed 0x1000 a plain CTablet with DeviceType 0. kVendorString always gives a
    // CTabletMonitor.
    if (vendor == kVendorString || (vendor == kVendorPen && product >= 0x1001)) {
        tablet = std::make_unique<CTabletMonitor>(*this, handle);
    } else {
        tablet = std::make_unique<CTablet>(*this, handle);
    }
    tablet->m_Service = service;
    tablet->m_ProductName = props->product;
    tablet->idVendor = vendor;
    tablet->idProduct = product;
    if (vendor == kVendorString) {
        tablet->DeviceType = 1;
        tablet->m_bStringParamFamily = true;
        tablet->m_PenOutOfRangeStatus = product == 0x004D ? 0x80 : 0xC0;
    } else {
        tablet->DeviceType = product >= 0x1001 ? 1 : 0;
        tablet->m_bStringParamFamily = false;
        tablet->m_PenOutOfRangeStatus = 0xC0;
    }
    return tablet;
}

bool CTabletCenter::IsAttached(pf::HidServiceId service) const {
    return std::any_of(m_Tablets.begin(), m_Tablets.end(),
                       [&](const auto& t) { return t->m_Service == service; });
}

// The limit counts groups, not tablets. With the array full, a tablet whose location matches an
// existing head still fits, because AddDevice chains it without using a new entry.
bool CTabletCenter::HasRoomFor(const CTablet& tablet) const {
    if (m_DeviceArray.size() < kMaxDeviceGroups) {
        return true;
    }
    return std::any_of(m_DeviceArray.begin(), m_DeviceArray.end(), [&](const CTablet* head) {
        return head->m_LocationId == tablet.m_LocationId;
    });
}

void CTabletCenter::HidDeviceConnectingCallback() {
    int resets = 0;
    for (;;) {
        pf::HidServiceId service = 0;
        const pf::MatchResult result = m_Platform.devices->Next(service);
        if (result == pf::MatchResult::Empty) {
            break;
        }
        if (result == pf::MatchResult::Invalidated) {
            // Every attached device is pending again; the ones we hold are skipped.
            if (++resets > kMaxIteratorResets) {
                break;
            }
            m_Platform.devices->Reset();
            continue;
        }
        if (IsAttached(service)) {
            continue;
        }
        std::unique_ptr<CTablet> tablet = TabletValidate(service);
        if (!tablet) {
            continue;
        }
        if (!tablet->GetDeviceInfo(service)) {
            continue;  // destroyed; the rest of the arrivals are still looked at
        }
        // The check compares m_LocationId, which TabletValidate does not set, so it comes after
        // GetDeviceInfo. A refused tablet is freed here, before any interest or link refers to it.
        if (!HasRoomFor(*tablet)) {
            std::fprintf(stderr, "Too many tablets: %zu device groups attached, %s ignored\n",
                         m_DeviceArray.size(), tablet->m_ProductName.c_str());
            continue;
        }
        tablet->LoadPropertyListFile();
        tablet->AdjustDeviceInfo();

        CTablet* raw = tablet.get();
        const DeviceHandle handle = raw->DevicePtr();
        // The callback captures the handle, not the pointer, because a message may arrive after
        // the tablet is gone; FindByHandle then yields null.
        raw->m_InterestNotification =
            m_Platform.devices->AddInterest(service, [this, handle](std::uint32_t message) {
                HidDeviceInterestCallback(FindByHandle(handle), message);
            });
        // Moving the unique_ptr leaves the object where it is, so raw stays valid for the calls
        // below.
        m_Tablets.push_back(std::move(tablet));
        if (AddDevice(raw) != 0) {
            PostAppNotification(raw, FourCC("addt"));
        }
    }
}

void CTabletCenter::HidDeviceInterestCallback(CTablet* tablet, std::uint32_t messageType) {
    if (tablet == nullptr || messageType != pf::kMessageServiceIsTerminated) {
        return;
    }
    tablet->SavePropertyListFile();
    // Must precede RemoveDevice: PostAppNotification sends nothing for a tablet that is no longer
    // in m_DeviceArray.
    PostAppNotification(tablet, FourCC("rmvt"));
    RemoveDevice(tablet);
    // The interest being delivered is dropped on the next turn of the loop, not inside its
    // own callback; a late message finds no tablet by its handle and is ignored.
    DestroyTablet(tablet, true);
}

// Joins the group with the same location or starts a new one, and returns the number of groups. A
// primary goes to the front, others to the end. If secondary A arrives, then primary B, then
// secondary C, all at one location, the chain reads A, then B-A, then B-A-C, and the count stays
// 1.
int CTabletCenter::AddDevice(CTablet* tablet) {
    // Bound by reference so that assigning head below replaces the array entry itself.
    for (CTablet*& head : m_DeviceArray) {
        if (head->m_LocationId != tablet->m_LocationId) {
            continue;
        }
        if (tablet->m_bPrimary) {
            tablet->m_pNextTablet = head;
            head->m_pPrevTablet = tablet;
            head = tablet;
        } else {
            CTablet* last = head;
            while (last->m_pNextTablet) {
                last = last->m_pNextTablet;
            }
            tablet->m_pPrevTablet = last;
            last->m_pNextTablet = tablet;
        }
        return static_cast<int>(m_DeviceArray.size());
    }
    m_DeviceArray.push_back(tablet);
    return static_cast<int>(m_DeviceArray.size());
}

// Changes only the array. A tablet that is not a head is not found and nothing happens; the chain
// links are left for DestroyTablet to mend.
int CTabletCenter::RemoveDevice(CTablet* tablet) {
    auto it = std::find(m_DeviceArray.begin(), m_DeviceArray.end(), tablet);
    if (it != m_DeviceArray.end()) {
        // The rest of the group stays attached: its next member becomes the entry.
        if (tablet->m_pNextTablet) {
            *it = tablet->m_pNextTablet;
        } else {
            m_DeviceArray.erase(it);
        }
    }
    return static_cast<int>(m_DeviceArray.size());
}

// Call RemoveDevice first for a head: the sweep of m_DeviceArray below drops the entry without
// promoting the next member, which would lose the rest of the group. The tablet pointer is
// dangling once this returns.
void CTabletCenter::DestroyTablet(CTablet* tablet, bool deferInterestRemoval) {
    if (tablet->m_InterestNotification != 0) {
        const std::uint64_t token = tablet->m_InterestNotification;
        // The posted task runs after the tablet is freed, so it captures copies of the token and
        // the notifier pointer rather than the tablet.
        pf::DeviceNotifier* devices = m_Platform.devices.get();
        if (deferInterestRemoval && m_Platform.runLoop) {
            m_Platform.runLoop->Post([devices, token] { devices->RemoveInterest(token); });
        } else {
            devices->RemoveInterest(token);
        }
        tablet->m_InterestNotification = 0;
    }
    // Joins the neighbours to each other: removing B from A-B-C leaves A-C.
    if (tablet->m_pPrevTablet) {
        tablet->m_pPrevTablet->m_pNextTablet = tablet->m_pNextTablet;
    }
    if (tablet->m_pNextTablet) {
        tablet->m_pNextTablet->m_pPrevTablet = tablet->m_pPrevTablet;
    }
    tablet->m_pPrevTablet = nullptr;
    tablet->m_pNextTablet = nullptr;
    std::replace(m_DeviceArray.begin(), m_DeviceArray.end(), tablet,
                 static_cast<CTablet*>(nullptr));
    m_DeviceArray.erase(std::remove(m_DeviceArray.begin(), m_DeviceArray.end(), nullptr),
                        m_DeviceArray.end());
    auto it = std::find_if(m_Tablets.begin(), m_Tablets.end(),
                           [&](const auto& t) { return t.get() == tablet; });
    if (it != m_Tablets.end()) {
        m_Tablets.erase(it);
    }
}

void CTabletCenter::RemoveAllDevice() {
    // RemoveDevice promotes the next member into the front entry, so a group of three takes three
    // rounds before its entry disappears. No removal events are sent on this path.
    while (!m_DeviceArray.empty()) {
        CTablet* tablet = m_DeviceArray.front();
        RemoveDevice(tablet);
        DestroyTablet(tablet);
    }
}

// Only a primary tablet that heads its group is announced; secondary members come and go silently,
// and other codes are ignored.
void CTabletCenter::PostAppNotification(CTablet* tablet, std::uint32_t code) {
    if (!tablet->m_bPrimary || FindDeviceIndex(tablet) < 0) {
        return;
    }
    if (code == FourCC("addt")) {
        m_Events.SendTabletAdd(*tablet);
    } else if (code == FourCC("rmvt")) {
        m_Events.SendTabletRemove(*tablet);
    }
}

int CTabletCenter::GetDeviceCount() const {
    return static_cast<int>(m_DeviceArray.size());
}

// The index selects a group head and is valid only until the array changes, since erasing a group
// shifts the later ones down.
CTablet* CTabletCenter::FindDevicePtr(int index) const {
    if (index < 0 || index >= GetDeviceCount()) {
        return nullptr;
    }
    return m_DeviceArray[static_cast<std::size_t>(index)];
}

// Also gives -1 for an attached tablet that is not the head of its group.
int CTabletCenter::FindDeviceIndex(const CTablet* tablet) const {
    auto it = std::find(m_DeviceArray.begin(), m_DeviceArray.end(), tablet);
    return it == m_DeviceArray.end() ? -1 : static_cast<int>(it - m_DeviceArray.begin());
}

CTablet* CTabletCenter::FindByHandle(DeviceHandle handle) const {
    for (const auto& t : m_Tablets) {
        if (t->DevicePtr() == handle) {
            return t.get();
        }
    }
    return nullptr;
}

void CTabletCenter::ShowInfo(const std::string& text) {
    if (m_ShowInfoWindow) {
        m_ShowInfoWindow->UpdateShowInfo(text);
    }
}

void CTabletCenter::DisplayInfoChange() {
    // Only group heads are refreshed and reported, so a group produces one event.
    for (CTablet* tablet : m_DeviceArray) {
        tablet->GetDisplayInfo();
        m_Events.SendMonitorConfigChange(tablet->MonitorId);
    }
}

// Returns true only if the relay was already running; a launch attempted here still returns false.
bool CTabletCenter::DecideInkRelay() {
    if (m_Platform.processes) {
        for (const std::string& name : m_Platform.processes->RunningProcessNames()) {
            if (EqualsIgnoringCase(name, kRelayName)) {
                return true;
            }
        }
    }
    if (m_Platform.launcher) {
        std::string root = kDefaultRoot;
        std::string program;
        if (m_Platform.config) {
            root = m_Platform.config->Get("ROOT", kDefaultRoot);
            program = m_Platform.config->Get("RELAY_PROGRAM", "");
        }
        // A configured RELAY_PROGRAM is used as it stands, and ROOT then has no effect. Otherwise
        // the path is the root followed by kRelayInSupportDir.
        if (program.empty()) {
            program = root + kRelayInSupportDir;
        }
        m_Platform.launcher->OpenPath(program);
    }
    return false;
}

}  // namespace ink::host
