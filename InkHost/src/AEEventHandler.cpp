/*
 * Serves settings requests that arrive as events and posts notifications the other way.
 * DeviceControl copies a request's payload into one shared buffer, then a table picks the handler
 * by command code and least length. Apart from the device count and display information, handlers
 * find their tablet through the handle at the start of that buffer. Answers are written over the
 * request in the same buffer and copied out by PutReply, so whatever a handler needs from the
 * request must be read first. Open has to run before requests are acted on, and Close removes what
 * Open installed.
 */
#include "inkhost/AEEventHandler.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "inkhost/HotCell.h"
#include "inkhost/Tablet.h"
#include "inkhost/TabletCenter.h"

namespace ink::host {

namespace pf = ink::platform;

namespace {

// Notification values are strings, so handles, indexes and monitor numbers are all sent in
// decimal.
std::string Decimal(unsigned long long value) {
    return std::to_string(value);
}

// Open installs and Close removes the control handler under this same pair, so the two must stay
// in step.
constexpr const char* kEventClass = "pelo";
constexpr const char* kEventId = "dev_";
// The same two keys carry the header and the payload in the request and in the reply.
constexpr const char* kHeaderKey = "msgh";
constexpr const char* kPayloadKey = "parm";
constexpr const char* kRawType = "prop";

// Offsets every control list shares: DevicePtr, AppIndex, Count, then the elements.
constexpr std::size_t kListAppIndex = offsetof(USERSETTINGPENBUTTTON, AppIndex);
// Taken from the pen button record but applied to all five list kinds, so the other list records
// must begin with the same fields.
constexpr std::size_t kListCount = offsetof(USERSETTINGPENBUTTTON, Count);
// Where the elements start. It also serves as the least length of a list request and the least a
// filled list may measure.
constexpr std::size_t kListHeader = offsetof(USERSETTINGPENBUTTTON, PenButton);
// The application list has a layout of its own, so its count is located separately from
// kListCount.
constexpr std::size_t kAppCount = offsetof(USERSETTINGAPPLIST, AppCount);
// A profile keeps its dials as one flat row of hot cells, this many to a dial: 8 cells make 2
// dials.
constexpr std::size_t kDialFunctions = 4;

// Copies the value out because a byte buffer promises no alignment. There is no bounds check here;
// callers rely on the least lengths in kCommands to know that the four bytes belong to the present
// request.
std::int32_t ReadInt32(const std::uint8_t* bytes, std::size_t offset) {
    std::int32_t v = 0;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

// One kind of control list: how its record is sized, which hot cells of a profile it carries
// and the tablet's operations on it.
struct ListKind {
    // Size in bytes of a record holding the given number of elements, end padding included.
    std::size_t (*sizeFor)(std::size_t);
    // Upper limit for elements in either direction: FillList sends no longer list and ApplyList
    // takes none.
    std::size_t maxElements;
    // Divides the profile's cell count into elements: 1 for every kind but the dials.
    std::size_t cellsPerElement;
    // Pointer to member, so that one FillList can look at whichever list of the profile the kind
    // stands for.
    CAppEntry::HotCellList CAppEntry::*cells;
    // Returns the bytes it filled, which may be fewer than sizeFor gives; FillList clears the
    // difference.
    std::size_t (*get)(CTablet&, std::uint8_t*, std::size_t);
    bool (*set)(CTablet&, const std::uint8_t*, std::size_t);
    // False means nothing was restored, and RestoreList then sends no list.
    bool (CTablet::*restore)(const DEFAULTSETTINGSTRUCT*);
};

// Gives the typed getters of CTablet one common signature over raw bytes, so they fit in ListKind.
// The method is a template argument, which leaves a plain function pointer with no state to carry.
template <typename Record, std::size_t (CTablet::*Get)(Record*, std::size_t)>
std::size_t GetAs(CTablet& tablet, std::uint8_t* bytes, std::size_t size) {
    return (tablet.*Get)(reinterpret_cast<Record*>(bytes), size);
}
// The same adaptation for the setters. The size handed on is the length received, not the capacity
// of the buffer.
template <typename Record, bool (CTablet::*Set)(const Record*, std::size_t)>
bool SetAs(CTablet& tablet, const std::uint8_t* bytes, std::size_t size) {
    return (tablet.*Set)(reinterpret_cast<const Record*>(bytes), size);
}

constexpr ListKind kPenButtons{HotCellListSize,
                               kMaxHotCells,
                               1,
                               &CAppEntry::m_PenButtons,
                               GetAs<USERSETTINGPENBUTTTON, &CTablet::GetUserSettingPenButton>,
                               SetAs<USERSETTINGPENBUTTTON, &CTablet::SetUserSettingPenButton>,
                               &CTablet::SetDefaultSettingPenButton};
constexpr ListKind kHotKeys{HotCellListSize,
                            kMaxHotCells,
                            1,
                            &CAppEntry::m_HotKeys,
                            GetAs<USERSETTINGHOTKEY, &CTablet::GetUserSettingHotkey>,
                            SetAs<USERSETTINGHOTKEY, &CTablet::SetUserSettingHotkey>,
                            &CTablet::SetDefaultSettingHotkey};
constexpr ListKind kSoftKeys{HotCellListSize,
                             kMaxHotCells,
                             1,
                             &CAppEntry::m_SoftKeys,
                             GetAs<USERSETTINGSOFTKEY, &CTablet::GetUserSettingSoftkey>,
                             SetAs<USERSETTINGSOFTKEY, &CTablet::SetUserSettingSoftkey>,
                             &CTablet::SetDefaultSettingSoftkey};
// The one kind with several cells per element, so its element count is the cell count divided by
// four.
constexpr ListKind kDials{DialListSize,
                          kMaxDials,
                          kDialFunctions,
                          &CAppEntry::m_Dials,
                          GetAs<USERSETTINGDIAL, &CTablet::GetUserSettingDial>,
                          SetAs<USERSETTINGDIAL, &CTablet::SetUserSettingDial>,
                          &CTablet::SetDefaultSettingDial};
constexpr ListKind kGestures{TouchListSize,
                             kMaxGestures,
                             1,
                             &CAppEntry::m_TouchGestures,
                             GetAs<USERSETTINGTOUCH, &CTablet::GetUserSettingTouchGesture>,
                             SetAs<USERSETTINGTOUCH, &CTablet::SetUserSettingTouchGesture>,
                             &CTablet::SetDefaultSettingTouchGesture};

// Fills the list record of the profile named by the buffer's AppIndex over the request in
// `buffer`; its size, or 0 when there is no such profile or the list does not fit one payload.
std::size_t FillList(CTablet& tablet, const ListKind& kind, std::uint8_t* buffer) {
    // The profile is looked up before the getter runs, because the list is written over the
    // request that names it.
    const CAppEntry* profile = tablet.AppEntryAt(ReadInt32(buffer, kListAppIndex));
    if (!profile) {
        return 0;
    }
    // Whole elements only: 8 dial cells give 2 elements, and so would 9, as the division drops the
    // remainder.
    const std::size_t elements = ((*profile).*kind.cells).size() / kind.cellsPerElement;
    if (elements > kind.maxElements) {
        return 0;
    }
    const std::size_t size = kind.sizeFor(elements);
    const std::size_t filled = kind.get(tablet, buffer, kMaxPayload);
    // Less than a header means the getter produced no usable list. The upper test also keeps the
    // unsigned size - filled from wrapping round. With 61 bytes filled of a size of 64, the last
    // three are zeroed and all 64 are sent.
    if (filled < kListHeader || filled > size) {
        return 0;
    }
    std::memset(buffer + filled, 0, size - filled);  // end padding, never stale bytes
    return size;
}

// Restores hot cells of a profile from the defaults and fills the profile's whole list over
// the request; the list's size, or 0 when nothing was restored (no such profile, an Index
// naming no hot cell) or the list does not fit one payload.
std::size_t RestoreList(CTablet& tablet, const ListKind& kind, std::uint8_t* buffer) {
    // A copy of its own, aligned for its type and independent of the buffer that the list will be
    // written over.
    DEFAULTSETTINGSTRUCT request;
    std::memcpy(&request, buffer, sizeof request);
    if (!(tablet.*kind.restore)(&request)) {
        return 0;
    }
    // DevicePtr and AppIndex are where the list record has them; Count is filled.
    static_assert(offsetof(DEFAULTSETTINGSTRUCT, AppIndex) == kListAppIndex);
    // The restore worked on the copy, so the request still stands in the buffer and FillList finds
    // the profile through the same AppIndex bytes.
    return FillList(tablet, kind, buffer);
}

// Applies a list record of `length` bytes: its Count must fit what was received and the
// limits of one payload, and its AppIndex must name a profile.
void ApplyList(CTablet& tablet, const ListKind& kind, const std::uint8_t* buffer,
               std::size_t length) {
    // The order of the tests matters. The sign is checked before the cast, since -1 would turn
    // into a huge size, and the element limit before sizeFor works out a byte size from the count.
    // Comparing that size with the received length, not the buffer's capacity, keeps elements left
    // over from an earlier request out of the list.
    const std::int32_t count = ReadInt32(buffer, kListCount);
    if (count < 0 || static_cast<std::size_t>(count) > kind.maxElements ||
        kind.sizeFor(static_cast<std::size_t>(count)) > length ||
        !tablet.AppEntryAt(ReadInt32(buffer, kListAppIndex))) {
        return;
    }
    // The result is dropped: apply commands send no reply, so the client is not told whether the
    // list was taken.
    kind.set(tablet, buffer, length);
}

// Bytes each command reads from its request; a shorter request is not acted on, so that no
// bytes of an earlier request are ever taken for this one.
struct CommandEntry {
    std::uint16_t code;
    // Compared with the Length in the header, which DeviceControl has by then checked against the
    // bytes received.
    std::size_t minLength;
    CAEEventHandler::Handler handler;
};

using H = CAEEventHandler;
// For requests that need nothing but the handle naming a tablet.
constexpr std::size_t kPtr = sizeof(DEVICE_PTR);
// Searched from the top, and a code that is not listed gets no reply. Fixed records must arrive
// whole. Lists need only their header here, because the element count is not known until it is
// read; ApplyList and AESetUserSettingAppList then check the rest. A new command that reads more
// of the buffer must raise its least length to match.
const CommandEntry kCommands[] = {
    {H::kGetDeviceCount, 0, &H::AEGetDeviceCount},
    {H::kGetOEMInfo, kPtr, &H::AEGetOEMInfo},
    {H::kGetHardwareInfo, kPtr, &H::AEGetHardwareInfo},
    {H::kGetTargetTabletPtr, kPtr, &H::AEGetTargetTabletPtr},
    {H::kGetUserSettingPenInfo, kPtr, &H::AEGetUserSettingPenInfo},
    {H::kGetUserSettingWorkAreaInfo, kPtr, &H::AEGetUserSettingWorkAreaInfo},
    {H::kGetUserSettingScreenMapInfo, kPtr, &H::AEGetUserSettingScreenMapInfo},
    {H::kSetUserSettingPenInfo, sizeof(USERSETTINGPENINFO), &H::AESetUserSettingPenInfo},
    {H::kSetUserSettingWorkAreaInfo, sizeof(USERSETTINGWORKAREAINFO),
     &H::AESetUserSettingWorkAreaInfo},
    {H::kSetUserSettingScreenMapInfo, sizeof(USERSETTINGSCREENMAPINFO),
     &H::AESetUserSettingScreenMapInfo},
    {H::kSetDefaultSettingPenInfo, sizeof(USERSETTINGPENINFO), &H::AESetDefaultSettingPenInfo},
    {H::kSetDefaultSettingWorkAreaInfo, sizeof(USERSETTINGWORKAREAINFO),
     &H::AESetDefaultSettingWorkAreaInfo},
    {H::kSetDefaultSettingScreenMapInfo, sizeof(USERSETTINGSCREENMAPINFO),
     &H::AESetDefaultSettingScreenMapInfo},
    {H::kSetDefaultSettingCalibrationInfo, sizeof(USERSETTINGCALIBRATIONINFO),
     &H::AESetDefaultSettingCalibrationInfo},
    {H::kSetDefaultSettingPenButton, sizeof(DEFAULTSETTINGSTRUCT),
     &H::AESetDefaultSettingPenButton},
    {H::kSetDefaultSettingHotkey, sizeof(DEFAULTSETTINGSTRUCT), &H::AESetDefaultSettingHotkey},
    {H::kSetDefaultSettingDial, sizeof(DEFAULTSETTINGSTRUCT), &H::AESetDefaultSettingDial},
    {H::kSetDefaultSettingTouchGesture, sizeof(DEFAULTSETTINGSTRUCT),
     &H::AESetDefaultSettingTouchGesture},
    {H::kSetDefaultSettingSoftkey, sizeof(DEFAULTSETTINGSTRUCT), &H::AESetDefaultSettingSoftkey},
    {H::kGetUserSettingAppList, kPtr, &H::AEGetUserSettingAppList},
    {H::kGetUserSettingPenButton, kListHeader, &H::AEGetUserSettingPenButton},
    {H::kGetUserSettingHotkey, kListHeader, &H::AEGetUserSettingHotkey},
    {H::kGetUserSettingDial, kListHeader, &H::AEGetUserSettingDial},
    {H::kGetUserSettingTouchGesture, kListHeader, &H::AEGetUserSettingTouchGesture},
    {H::kGetDisplayInfo, 0, &H::AEGetDisplayInfo},
    {H::kGetUserSettingWorkAreaPoint, sizeof(WORKAREA_POINT), &H::AEGetUserSettingWorkAreaPoint},
    {H::kStartMonitorCalibration, kPtr, &H::AEStartMonitorCalibration},
    {H::kGetUserSettingSoftkey, kListHeader, &H::AEGetUserSettingSoftkey},
    {H::kSavePropertyFile, kPtr, &H::AESavePropertyFile},
    {H::kSetUserSettingAppList, AppListSize(0), &H::AESetUserSettingAppList},
    {H::kSetUserSettingPenButton, kListHeader, &H::AESetUserSettingPenButton},
    {H::kSetUserSettingHotkey, kListHeader, &H::AESetUserSettingHotkey},
    {H::kSetUserSettingDial, kListHeader, &H::AESetUserSettingDial},
    {H::kSetUserSettingTouchGesture, kListHeader, &H::AESetUserSettingTouchGesture},
    {H::kSetUserSettingWorkAreaPoint, sizeof(WORKAREA_POINT), &H::AESetUserSettingWorkAreaPoint},
    {H::kEndMonitorCalibration, sizeof(USERSETTINGCALIBRATIONINFO), &H::AEEndMonitorCalibration},
    {H::kSetUserSettingSoftkey, kListHeader, &H::AESetUserSettingSoftkey},
};

// Reads a 'prop' parameter: 0, or the error a missing or differently typed one gives.
int ReadParam(const pf::EventParams& event, const char* key, const pf::Descriptor*& out) {
    const auto it = event.find(key);
    if (it == event.end()) {
        return CAEEventHandler::kErrParamNotFound;
    }
    if (it->second.type != kRawType) {
        return CAEEventHandler::kErrWrongType;
    }
    // Points into the event's own map, so it is good only while the event lives. On an error it is
    // left as it was.
    out = &it->second;
    return 0;
}

}  // namespace

// Keeps the platform and does nothing else; no handler is installed until Open.
CAEEventHandler::CAEEventHandler(pf::Platform& platform) : m_Platform(platform) {}

// The installed handlers capture this object, so they have to be removed before it goes away.
CAEEventHandler::~CAEEventHandler() {
    Close();
}

// Center and quit callback are stored even when there is no event server and the result is false.
// The handlers are installed whatever the server's own Open returns; that result is kept in
// m_bOpen and handed to the caller. The center is held by pointer and must stay alive while
// requests can arrive.
bool CAEEventHandler::Open(CTabletCenter& center, std::function<void()> onQuit) {
    m_Center = &center;
    m_OnQuit = std::move(onQuit);
    if (!m_Platform.eventServer) {
        return false;
    }
    m_bOpen = m_Platform.eventServer->Open();
    // Allocated before the control handler is installed, so the first request already finds a
    // buffer.
    m_DataBuffer = std::make_unique<std::uint8_t[]>(kMaxPayload);
    m_Platform.eventServer->InstallHandler(
        kEventClass, kEventId, [this](const pf::EventParams& event, pf::EventParams& reply) {
            return DeviceControl(event, reply);
        });
    m_bDeviceControlInstalled = true;
    // The standard Apple event that asks an application to quit.
    m_Platform.eventServer->InstallHandler(
        "aevt", "quit",
        [this](const pf::EventParams&, pf::EventParams&) { return QuitApplication(); });
    m_bQuitInstalled = true;
    return m_bOpen;
}

// Undoes only what Open got done, each step under its own flag, and takes the handlers out before
// closing the server. Since every flag is cleared, a second call, such as the one from the
// destructor, does nothing more.
void CAEEventHandler::Close() {
    if (!m_Platform.eventServer) {
        return;
    }
    if (m_bDeviceControlInstalled) {
        m_Platform.eventServer->RemoveHandler(kEventClass, kEventId);
        m_bDeviceControlInstalled = false;
    }
    if (m_bQuitInstalled) {
        m_Platform.eventServer->RemoveHandler("aevt", "quit");
        m_bQuitInstalled = false;
    }
    if (m_bOpen) {
        m_Platform.eventServer->Close();
        m_bOpen = false;
    }
}

// Shuts down in a fixed order: devices are removed, the run loop is told to stop, the center is
// closed, and the callback comes last, when the center has already been closed. Center and
// callback are optional, but the platform must have a run loop.
int CAEEventHandler::QuitApplication() {
    // The handler stays installed until the service closes after the loop has returned: it
    // is running right now.
    if (m_Center) {
        m_Center->RemoveAllDevice();
    }
    m_Platform.runLoop->Stop();
    if (m_Center) {
        m_Center->Close();
    }
    if (m_OnQuit) {
        m_OnQuit();
    }
    return 0;
}

// ---- Control requests -------------------------------------------------------------------

int CAEEventHandler::DeviceControl(const pf::EventParams& event, pf::EventParams& reply) {
    // An error code comes back only for a missing or mistyped descriptor or a header that is too
    // short. A request refused for any other reason returns 0 with nothing added to the reply, so
    // a client that expects an answer must look for the reply header and not only at the result.
    const pf::Descriptor* param = nullptr;
    if (const int error = ReadParam(event, kHeaderKey, param); error != 0) {
        return error;
    }
    // A header with extra bytes is accepted; only the leading MSG_HEADER is read.
    if (param->bytes.size() < sizeof(MSG_HEADER)) {
        return kErrWrongType;
    }
    MSG_HEADER header{};
    std::memcpy(&header, param->bytes.data(), sizeof header);
    // With a Length of 0 the payload is not looked for and the buffer keeps its old contents. Only
    // commands whose least length is 0 can then run, and those read nothing from the buffer.
    if (header.Length != 0) {
        if (const int error = ReadParam(event, kPayloadKey, param); error != 0) {
            return error;
        }
        // More than the buffer holds, or fewer bytes than announced: not acted on.
        if (header.Length > kMaxPayload || param->bytes.size() < header.Length || !m_DataBuffer) {
            return 0;
        }
        // Copies the announced length and ignores surplus bytes in the descriptor. The rest of the
        // buffer is not cleared: after a request of 100 bytes, one of 24 leaves bytes 24 to 99 of
        // the first in place. This is why handlers must measure against header.Length.
        std::memcpy(m_DataBuffer.get(), param->bytes.data(), header.Length);
    }
    for (const CommandEntry& entry : kCommands) {
        if (entry.code == header.Command) {
            // The handlers use m_Center and m_DataBuffer without checking them, so this test is
            // what they depend on.
            if (header.Length >= entry.minLength && m_Center && m_DataBuffer) {
                (this->*entry.handler)(header, reply);
            }
            // The first match ends the search, even when the request was too short to be acted on.
            break;
        }
    }
    return 0;
}

// Accepts two forms of handle. Values up to 16 are positions in the device list, others are
// compared with each tablet's DevicePtr. With two tablets, 1 gives the second and 2 gives none.
// The result is null when nothing matches, and callers then send no reply.
CTablet* CAEEventHandler::GetTabletPtr(DeviceHandle handle) const {
    if (!m_Center) {
        return nullptr;
    }
    // A handle that turns negative in this cast lands in the position branch and is refused there.
    const auto signedHandle = static_cast<std::int64_t>(handle);
    if (signedHandle <= 16) {
        if (signedHandle < 0 || signedHandle >= m_Center->GetDeviceCount()) {
            return nullptr;
        }
        return m_Center->FindDevicePtr(static_cast<int>(signedHandle));
    }
    for (int i = 0; i < m_Center->GetDeviceCount(); ++i) {
        CTablet* tablet = m_Center->FindDevicePtr(i);
        // A position may yield no tablet, so the pointer is tested before its handle is read.
        if (tablet && tablet->DevicePtr() == handle) {
            return tablet;
        }
    }
    return nullptr;
}

// Takes the handle from the first bytes of the buffer, so it must be called before an answer is
// written there. The least lengths in kCommands make sure those bytes came with the present
// request.
CTablet* CAEEventHandler::BufferTablet() const {
    DeviceHandle handle = 0;
    std::memcpy(&handle, m_DataBuffer.get(), sizeof handle);
    return GetTabletPtr(handle);
}

void CAEEventHandler::PutReply(pf::EventParams& reply, std::uint16_t command,
                               std::size_t length) const {
    // An answer that is too long is left out altogether, not cut short. The test stands before the
    // length is narrowed to 16 bits for the header.
    if (length > kMaxPayload) {
        return;
    }
    // The reply repeats the command code of the request, which lets the client match the two.
    MSG_HEADER header{static_cast<std::uint16_t>(length), command};
    std::vector<std::uint8_t> headerBytes(sizeof header);
    std::memcpy(headerBytes.data(), &header, sizeof header);
    reply[kHeaderKey] = pf::Descriptor{kRawType, std::move(headerBytes)};
    // The payload is copied out of the shared buffer, so the next request can overwrite it without
    // touching this reply.
    reply[kPayloadKey] = pf::Descriptor{
        kRawType, std::vector<std::uint8_t>(m_DataBuffer.get(), m_DataBuffer.get() + length)};
}

// Needs no payload, as it concerns no single tablet. The answer is a four-byte count.
void CAEEventHandler::AEGetDeviceCount(const MSG_HEADER& header, pf::EventParams& reply) {
    const std::int32_t count = m_Center->GetDeviceCount();
    std::memcpy(m_DataBuffer.get(), &count, sizeof count);
    PutReply(reply, header.Command, sizeof count);
}

// The tablet is resolved first, because the answer is written over the handle that names it. The
// other queries follow the same order.
void CAEEventHandler::AEGetOEMInfo(const MSG_HEADER& header, pf::EventParams& reply) {
    if (CTablet* tablet = BufferTablet()) {
        USBOEMINFO info;
        tablet->GetUsbOemInfo(&info);
        std::memcpy(m_DataBuffer.get(), &info, sizeof info);
        PutReply(reply, header.Command, sizeof info);
    }
}

void CAEEventHandler::AEGetHardwareInfo(const MSG_HEADER& header, pf::EventParams& reply) {
    if (CTablet* tablet = BufferTablet()) {
        HARDWAREINFO info;
        tablet->GetHardwareInfo(&info);
        std::memcpy(m_DataBuffer.get(), &info, sizeof info);
        PutReply(reply, header.Command, sizeof info);
    }
}

// Turns either form of handle into the tablet's own: a client can send position 0 and get back the
// DevicePtr of the first tablet, which stays usable when positions shift.
void CAEEventHandler::AEGetTargetTabletPtr(const MSG_HEADER& header, pf::EventParams& reply) {
    if (CTablet* tablet = BufferTablet()) {
        const DeviceHandle handle = tablet->DevicePtr();
        std::memcpy(m_DataBuffer.get(), &handle, sizeof handle);
        PutReply(reply, header.Command, sizeof handle);
    }
}

// ---- Fixed records: query, apply, restore --------------------------------------------------

namespace {

// Reads sizeof(Record) bytes unconditionally, so a command using it needs at least that least
// length in kCommands. The copy is aligned, which the raw buffer does not promise.
template <typename Record>
Record FromBuffer(const std::uint8_t* buffer) {
    Record r;
    std::memcpy(&r, buffer, sizeof r);
    return r;
}
// Copies the whole record, padding included, to the start of the buffer, where PutReply takes it
// from.
template <typename Record>
void ToBuffer(std::uint8_t* buffer, const Record& r) {
    std::memcpy(buffer, &r, sizeof r);
}

}  // namespace

// The record starts out zeroed, so a field the tablet leaves unset goes out as zero and not as
// leftover memory. The work area and screen map queries do the same.
void CAEEventHandler::AEGetUserSettingPenInfo(const MSG_HEADER& header, pf::EventParams& reply) {
    if (CTablet* tablet = BufferTablet()) {
        auto info = ZeroRecord<USERSETTINGPENINFO>();
        tablet->GetUserSettingPenInfo(&info);
        ToBuffer(m_DataBuffer.get(), info);
        PutReply(reply, header.Command, sizeof info);
    }
}

void CAEEventHandler::AEGetUserSettingWorkAreaInfo(const MSG_HEADER& header,
                                                   pf::EventParams& reply) {
    if (CTablet* tablet = BufferTablet()) {
        auto info = ZeroRecord<USERSETTINGWORKAREAINFO>();
        tablet->GetUserSettingWorkAreaInfo(&info);
        ToBuffer(m_DataBuffer.get(), info);
        PutReply(reply, header.Command, sizeof info);
    }
}

void CAEEventHandler::AEGetUserSettingScreenMapInfo(const MSG_HEADER& header,
                                                    pf::EventParams& reply) {
    if (CTablet* tablet = BufferTablet()) {
        auto info = ZeroRecord<USERSETTINGSCREENMAPINFO>();
        tablet->GetUserSettingScreenMapInfo(&info);
        ToBuffer(m_DataBuffer.get(), info);
        PutReply(reply, header.Command, sizeof info);
    }
}

// Apply commands for fixed records send no reply; a client that wants to see the outcome has to
// query the record again.
void CAEEventHandler::AESetUserSettingPenInfo(const MSG_HEADER&, pf::EventParams&) {
    if (CTablet* tablet = BufferTablet()) {
        const auto info = FromBuffer<USERSETTINGPENINFO>(m_DataBuffer.get());
        tablet->SetUserSettingPenInfo(&info);
    }
}

void CAEEventHandler::AESetUserSettingWorkAreaInfo(const MSG_HEADER&, pf::EventParams&) {
    if (CTablet* tablet = BufferTablet()) {
        const auto info = FromBuffer<USERSETTINGWORKAREAINFO>(m_DataBuffer.get());
        tablet->SetUserSettingWorkAreaInfo(&info);
    }
}

void CAEEventHandler::AESetUserSettingScreenMapInfo(const MSG_HEADER&, pf::EventParams&) {
    if (CTablet* tablet = BufferTablet()) {
        const auto info = FromBuffer<USERSETTINGSCREENMAPINFO>(m_DataBuffer.get());
        tablet->SetUserSettingScreenMapInfo(&info);
    }
}

// Restores fill the client's own record from the default file (missing keys keep the
// client's values), apply it, and answer it.
void CAEEventHandler::AESetDefaultSettingPenInfo(const MSG_HEADER& header, pf::EventParams& reply) {
    if (CTablet* tablet = BufferTablet()) {
        auto info = FromBuffer<USERSETTINGPENINFO>(m_DataBuffer.get());
        tablet->GetDefaultSettingPenInfo(&info);
        // The record is applied first and then answered as it was handed over, without being read
        // back from the tablet.
        tablet->SetUserSettingPenInfo(&info);
        ToBuffer(m_DataBuffer.get(), info);
        PutReply(reply, header.Command, sizeof info);
    }
}

void CAEEventHandler::AESetDefaultSettingWorkAreaInfo(const MSG_HEADER& header,
                                                      pf::EventParams& reply) {
    if (CTablet* tablet = BufferTablet()) {
        auto info = FromBuffer<USERSETTINGWORKAREAINFO>(m_DataBuffer.get());
        tablet->GetDefaultSettingWorkAreaInfo(&info);
        tablet->SetUserSettingWorkAreaInfo(&info);
        ToBuffer(m_DataBuffer.get(), info);
        PutReply(reply, header.Command, sizeof info);
    }
}

void CAEEventHandler::AESetDefaultSettingScreenMapInfo(const MSG_HEADER& header,
                                                       pf::EventParams& reply) {
    if (CTablet* tablet = BufferTablet()) {
        auto info = FromBuffer<USERSETTINGSCREENMAPINFO>(m_DataBuffer.get());
        tablet->GetDefaultSettingScreenMapInfo(&info);
        tablet->SetUserSettingScreenMapInfo(&info);
        // Refreshes the display information and saves the settings file.
        tablet->AdjustDeviceInfo();
        // Read back into a fresh record, unlike the other restores, because AdjustDeviceInfo runs
        // after the settings were applied and the answer should show what the tablet holds now.
        info = ZeroRecord<USERSETTINGSCREENMAPINFO>();
        tablet->GetUserSettingScreenMapInfo(&info);
        ToBuffer(m_DataBuffer.get(), info);
        PutReply(reply, header.Command, sizeof info);
    }
}

// Differs from the other restores: the values are written straight into the tablet's fields
// instead of through a setter, and no reply is sent. The record starts as the client's own, so a
// value missing from the defaults is taken from the request.
void CAEEventHandler::AESetDefaultSettingCalibrationInfo(const MSG_HEADER&, pf::EventParams&) {
    if (CTablet* tablet = BufferTablet()) {
        auto info = FromBuffer<USERSETTINGCALIBRATIONINFO>(m_DataBuffer.get());
        tablet->GetDefaultSettingCalibrationInfo(&info);
        tablet->bCalibrated = info.bCalibrated;
        tablet->kX = info.kX;
        tablet->kY = info.kY;
        tablet->kcLX = info.kcLX;
        tablet->kcLY = info.kcLY;
    }
}

void CAEEventHandler::AEGetUserSettingAppList(const MSG_HEADER& header, pf::EventParams& reply) {
    CTablet* tablet = BufferTablet();
    // More profiles than one payload may carry gives no reply, rather than a shortened list.
    if (!tablet || tablet->m_AppEntries.size() > kMaxAppEntries) {
        return;
    }
    std::uint8_t* buffer = m_DataBuffer.get();
    const std::size_t size = AppListSize(tablet->m_AppEntries.size());
    const std::size_t filled =
        tablet->GetUserSettingAppList(reinterpret_cast<USERSETTINGAPPLIST*>(buffer), kMaxPayload);
    // The list must at least reach past its count. The upper bound keeps size - filled from
    // wrapping round in the memset, which clears the end padding.
    if (filled < kAppCount + sizeof(std::int32_t) || filled > size) {
        return;
    }
    std::memset(buffer + filled, 0, size - filled);
    PutReply(reply, header.Command, size);
}

// Generates the query, apply and restore methods of one list kind. Name is pasted into the method
// names, so it must be spelled as the class and kCommands spell it, while Kind picks the ListKind.
// A size of 0 from FillList or RestoreList means no reply. The apply method passes on
// header.Length so that ApplyList can measure the list against what really arrived.
#define INK_LIST_HANDLERS(Name, Kind)                                                          \
    void CAEEventHandler::AEGetUserSetting##Name(const MSG_HEADER& header,                     \
                                                 pf::EventParams& reply) {                     \
        if (CTablet* tablet = BufferTablet()) {                                                \
            if (const std::size_t size = FillList(*tablet, Kind, m_DataBuffer.get())) {        \
                PutReply(reply, header.Command, size);                                         \
            }                                                                                  \
        }                                                                                      \
    }                                                                                          \
    void CAEEventHandler::AESetUserSetting##Name(const MSG_HEADER& header, pf::EventParams&) { \
        if (CTablet* tablet = BufferTablet()) {                                                \
            ApplyList(*tablet, Kind, m_DataBuffer.get(), header.Length);                       \
        }                                                                                      \
    }                                                                                          \
    void CAEEventHandler::AESetDefaultSetting##Name(const MSG_HEADER& header,                  \
                                                    pf::EventParams& reply) {                  \
        if (CTablet* tablet = BufferTablet()) {                                                \
            if (const std::size_t size = RestoreList(*tablet, Kind, m_DataBuffer.get())) {     \
                PutReply(reply, header.Command, size);                                         \
            }                                                                                  \
        }                                                                                      \
    }

// Five uses give fifteen methods. A new kind needs its ListKind, a line here and three entries in
// kCommands.
INK_LIST_HANDLERS(PenButton, kPenButtons)
INK_LIST_HANDLERS(Hotkey, kHotKeys)
INK_LIST_HANDLERS(Softkey, kSoftKeys)
INK_LIST_HANDLERS(Dial, kDials)
INK_LIST_HANDLERS(TouchGesture, kGestures)
#undef INK_LIST_HANDLERS

void CAEEventHandler::AESetUserSettingAppList(const MSG_HEADER& header, pf::EventParams&) {
    CTablet* tablet = BufferTablet();
    const std::int32_t count = ReadInt32(m_DataBuffer.get(), kAppCount);
    // As in ApplyList, the count is bounded before a size is worked out from it, and that size is
    // held against the received length. A count of 0 passes and hands the tablet an empty list.
    if (!tablet || count < 0 || static_cast<std::size_t>(count) > kMaxAppEntries ||
        AppListSize(static_cast<std::size_t>(count)) > header.Length) {
        return;
    }
    // The setter reads the shared buffer in place, with the received length as its limit.
    tablet->SetUserSettingAppList(reinterpret_cast<const USERSETTINGAPPLIST*>(m_DataBuffer.get()),
                                  header.Length);
}

// Concerns no single tablet, so the request needs no payload; the data comes from the center's HID
// system.
void CAEEventHandler::AEGetDisplayInfo(const MSG_HEADER& header, pf::EventParams& reply) {
    DISPLAYDEVICEINFO info;
    const std::size_t size = m_Center->HidSystem().GetDisplayDeviceInfo(info);
    // Only the reported number of bytes is sent, which may be less than the whole record. A larger
    // number would make the copy below read past the end of info.
    if (size > sizeof info) {
        return;
    }
    std::memcpy(m_DataBuffer.get(), &info, size);
    PutReply(reply, header.Command, size);
}

// The client's record goes into the tablet call and comes out again, so any field the tablet does
// not change returns as it was sent.
void CAEEventHandler::AEGetUserSettingWorkAreaPoint(const MSG_HEADER& header,
                                                    pf::EventParams& reply) {
    if (CTablet* tablet = BufferTablet()) {
        WORKAREA_POINT point;
        std::memcpy(&point, m_DataBuffer.get(), sizeof point);
        tablet->GetUserSettingWorkAreaPoint(&point);
        std::memcpy(m_DataBuffer.get(), &point, sizeof point);
        PutReply(reply, header.Command, sizeof point);
    }
}

// Only the handle is used from the request; the tablet is given no point from the payload.
void CAEEventHandler::AESetUserSettingWorkAreaPoint(const MSG_HEADER&, pf::EventParams&) {
    if (CTablet* tablet = BufferTablet()) {
        tablet->SetUserSettingWorkAreaPoint();
    }
}

// Starts a calibration that the client ends with a separate request, which carries the calibration
// record.
void CAEEventHandler::AEStartMonitorCalibration(const MSG_HEADER&, pf::EventParams&) {
    if (CTablet* tablet = BufferTablet()) {
        tablet->StartMonitorCalibration();
    }
}

// Handed over as a local copy, so the tablet does not depend on the shared buffer.
void CAEEventHandler::AEEndMonitorCalibration(const MSG_HEADER&, pf::EventParams&) {
    if (CTablet* tablet = BufferTablet()) {
        USERSETTINGCALIBRATIONINFO info;
        std::memcpy(&info, m_DataBuffer.get(), sizeof info);
        tablet->EndMonitorCalibration(&info);
    }
}

// A separate command, because the apply handlers in this class make no save call themselves.
void CAEEventHandler::AESavePropertyFile(const MSG_HEADER&, pf::EventParams&) {
    if (CTablet* tablet = BufferTablet()) {
        tablet->SavePropertyListFile();
    }
}

// ---- Notifications ----------------------------------------------------------------------

void CAEEventHandler::SendEventRequest(const pf::NotificationInfo& info) {
    // Without a notification service the message is dropped and the caller is not told.
    if (m_Platform.notifications) {
        m_Platform.notifications->Post(kNotificationName, kNotificationObject, info);
    }
}

// The "msg" value tells the client which notification it is and so which other keys to expect.
// TabletPtr is the handle that GetTabletPtr compares with, so a client can use it in later
// requests.
void CAEEventHandler::SendTabletAdd(const CTablet& tablet) {
    SendEventRequest({{"msg", "addTablet"}, {"TabletPtr", Decimal(tablet.DevicePtr())}});
}

void CAEEventHandler::SendTabletRemove(const CTablet& tablet) {
    SendEventRequest({{"msg", "removeTablet"}, {"TabletPtr", Decimal(tablet.DevicePtr())}});
}

// The casts go through 32 bits so that a negative value keeps its 32-bit form: -1 is sent as
// 4294967295. Passed directly to Decimal it would widen to 18446744073709551615.
void CAEEventHandler::SendDialFunctionChange(std::int32_t dialIndex, std::int32_t menuId) {
    SendEventRequest({{"msg", "dialFunctionChanged"},
                      {"DialIndex", Decimal(static_cast<std::uint32_t>(dialIndex))},
                      {"MenuId", Decimal(static_cast<std::uint32_t>(menuId))}});
}

// Has the same content as the configuration change below; only the "msg" value tells them apart.
void CAEEventHandler::SendScreenMapMonitorChange(std::uint32_t monitorNumber) {
    SendEventRequest({{"msg", "monitorIndexChange"}, {"MonitorNumber", Decimal(monitorNumber)}});
}

void CAEEventHandler::SendMonitorConfigChange(std::uint32_t monitorNumber) {
    SendEventRequest({{"msg", "monitorConfigChange"}, {"MonitorNumber", Decimal(monitorNumber)}});
}

// Carries no coordinates; a client can ask for the point with the work area point query.
void CAEEventHandler::SendWorkAreaPointComing() {
    SendEventRequest({{"msg", "workAreaPointComing"}});
}

}  // namespace ink::host
