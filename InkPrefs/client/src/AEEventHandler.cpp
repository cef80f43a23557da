/*
 * Turns each client call into one event: a header holding command code and byte count, plus the
 * record's raw bytes, sent to the service, whose reply is copied back into the caller's memory.
 * The per-tablet methods choose sizes and check element counts, then go through Send or Restore,
 * which stamp the tablet handle and end in SendEventRequest. InitClientHandler has to succeed
 * first, since without its request event every send returns 0. The whole channel shares one
 * request and one reply, so an oversized reply has to be fetched before the next request replaces
 * it.
 */
#include "inkprefs/AEEventHandler.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ink::prefs {

namespace pf = ink::platform;

namespace {

constexpr const char* kEventClass = "pelo";
constexpr const char* kEventId = "dev_";
// The same two keys serve both directions: requests are stored under them and replies are looked
// up under them.
constexpr const char* kHeaderKey = "msgh";
constexpr const char* kPayloadKey = "parm";
constexpr const char* kRawType = "prop";

// Packs code and length into one word, then splits it with the length first. For
// kGetUserSettingPenInfo and 0x20 bytes the word is 0x10030020 and the fields are 0x0020 and
// 0x1003. The length has to stay below 0x10000, because its higher bits would be ORed into the
// code: 0x10005 with kGetHardwareInfo would read as 0x1003.
std::vector<std::uint8_t> HeaderBytes(std::uint32_t command, std::size_t length) {
    const std::uint32_t word = (command & 0xFFFF0000u) | static_cast<std::uint32_t>(length);
    MSG_HEADER header{static_cast<std::uint16_t>(word & 0xFFFFu),
                      static_cast<std::uint16_t>(word >> 16)};
    std::vector<std::uint8_t> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

// The element count of a variable record, when it names a record that fits one payload.
bool ListCount(const void* record, std::size_t countOffset, std::size_t maxElements,
               std::size_t& count) {
    std::int32_t n = 0;
    std::memcpy(&n, static_cast<const std::uint8_t*>(record) + countOffset, sizeof n);
    // Zero and exactly maxElements are accepted. On false, count is left as it was, and the
    // callers give up without sending.
    if (n < 0 || static_cast<std::size_t>(n) > maxElements) {
        return false;
    }
    count = static_cast<std::size_t>(n);
    return true;
}

// These offsets come from the pen button record but are applied to the other control lists too, so
// Count and AppIndex must keep the same position in all of those records.
constexpr std::size_t kListCount = offsetof(USERSETTINGPENBUTTTON, Count);
constexpr std::size_t kListAppIndex = offsetof(USERSETTINGPENBUTTTON, AppIndex);

// Copies the bytes out by offset, which lets the list macro read a field without depending on the
// record type.
std::int32_t ReadInt32(const void* record, std::size_t offset) {
    std::int32_t v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(record) + offset, sizeof v);
    return v;
}

}  // namespace

// ---- Class-level part ------------------------------------------------------------------

int CAEEventChannel::InitNotificationEvent() {
    // The error is dropped here; HasRequestEvent shows whether the service was found.
    InitClientHandler();
    return 0;
}

void CAEEventChannel::UnitNotificationEvent() {
    UnitClientHandler();
}

int CAEEventChannel::InitClientHandler() {
    // Resetting first means a failed search leaves no old address or request event in use.
    UnitClientHandler();
    const int error = GetTabletDriverTarget(descAddress);
    if (error != 0) {
        return error;
    }
    // The request event: its parameters are replaced by every request.
    descSend.clear();
    // Set only once the address is known, because SendEventRequest takes this flag as its
    // permission to send.
    m_bHasSend = true;
    return 0;
}

// Also drops the stored reply, so receviceLastMsg then gives kParamNotFound until a new reply
// arrives.
void CAEEventChannel::UnitClientHandler() {
    descAddress.clear();
    descSend.clear();
    descRecv.clear();
    m_bHasSend = false;
}

int CAEEventChannel::GetTabletDriverTarget(std::string& address) {
    std::string process;
    const int error = FindInkHostProcess(process);
    if (error == 0) {
        // Written only on success; on an error the caller's string keeps its content.
        address = process;
    }
    return error;
}

int CAEEventChannel::FindInkHostProcess(std::string& process) {
    // The transport finds processes by name (on the session bus: the owner of the service's
    // bus name).
    if (!m_Client.IsRunning(kServiceName)) {
        return kProcessNotFound;
    }
    process = kServiceName;
    return 0;
}

int CAEEventChannel::SendEventRequest(std::uint32_t command, const void* dataOut,
                                      std::size_t dataOutLen, void* dataIn, std::size_t dataInLen) {
    // Cleared before the first early return, so a request that is never sent also counts as one
    // without data.
    m_bLastReplyHasData = false;
    if (!m_bHasSend) {
        return 0;
    }
    // A null pointer overrides whatever length was passed, and the header then announces 0 bytes.
    if (dataOut == nullptr) {
        dataOutLen = 0;
    }
    // Length is 16 bits wide, and the service reads no more than its buffer.
    if (dataOutLen > kMaxPayload) {
        return 0;
    }
    descSend[kHeaderKey] = pf::Descriptor{kRawType, HeaderBytes(command, dataOutLen)};
    if (dataOutLen != 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(dataOut);
        descSend[kPayloadKey] =
            pf::Descriptor{kRawType, std::vector<std::uint8_t>(bytes, bytes + dataOutLen)};
    }
    // The previous reply is dropped only here, so the early returns above leave it readable
    // through receviceLastMsg.
    descRecv.clear();
    const int sent = m_Client.Send(descAddress, kEventClass, kEventId, descSend, descRecv);
    if (sent != 0) {
        // Whatever the transport may have filled in before failing must not pass for a reply.
        descRecv.clear();
        return 0;
    }
    const auto header = descRecv.find(kHeaderKey);
    // The size is checked before the copy below, which reads a full MSG_HEADER.
    if (header == descRecv.end() || header->second.bytes.size() < sizeof(MSG_HEADER)) {
        return 0;
    }
    // Set before the null test on dataIn, so that commands without a reply buffer, such as the
    // setters, can still be checked through LastReplyHasData.
    m_bLastReplyHasData = true;
    if (dataIn == nullptr) {
        return 0;
    }
    MSG_HEADER reply{};
    std::memcpy(&reply, header->second.bytes.data(), sizeof reply);
    // With room for 100 bytes and a reply of 120, the result is 120, dataIn stays untouched and
    // the payload remains in descRecv. The length is 16 bits wide, so it always fits the int
    // result.
    if (reply.Length > dataInLen) {
        return reply.Length;
    }
    const auto payload = descRecv.find(kPayloadKey);
    // An empty reply is a valid answer: dataIn is unchanged but LastReplyHasData stays true.
    if (reply.Length == 0) {
        return 0;
    }
    // A payload shorter than its header says is not copied at all.
    if (payload == descRecv.end() || payload->second.bytes.size() < reply.Length) {
        // Takes back the flag set above, since the header promised bytes that did not arrive.
        m_bLastReplyHasData = false;
        return 0;
    }
    // Copies exactly the announced length. When that is less than dataInLen, the rest of the
    // caller's buffer keeps its earlier content.
    std::memcpy(dataIn, payload->second.bytes.data(), reply.Length);
    return 0;
}

// Goes by the stored payload's real size, not by the header's length. Reading does not consume the
// reply, so it can be repeated. A result of 0 does not tell whether the payload was cut to
// capacity or, with a null buffer, not copied at all.
int CAEEventChannel::receviceLastMsg(void* buffer, std::size_t capacity) {
    const auto payload = descRecv.find(kPayloadKey);
    if (payload == descRecv.end()) {
        return kParamNotFound;
    }
    const std::size_t n = std::min(capacity, payload->second.bytes.size());
    if (n > 0 && buffer != nullptr) {
        std::memcpy(buffer, payload->second.bytes.data(), n);
    }
    return 0;
}

std::int32_t CAEEventChannel::GetDeviceConnected() {
    // Starts at 0 because a failed request leaves it alone; LastReplyHasData separates that case
    // from a real count of 0.
    std::int32_t count = 0;
    SendEventRequest(kGetDeviceConnected, nullptr, 0, &count, sizeof count);
    return count;
}

DeviceHandle CAEEventChannel::GetDevicePtr(std::int32_t index) {
    // The index travels in the field that otherwise carries a handle: index 1 is sent as DevicePtr
    // 1. The answer goes into a separate record, so a failure gives 0 and not the index.
    DEVICE_PTR request{static_cast<DeviceHandle>(static_cast<std::int64_t>(index))};
    DEVICE_PTR reply{0};
    SendEventRequest(kGetDevicePtr, &request, sizeof request, &reply, sizeof reply);
    return reply.DevicePtr;
}

// ---- One tablet ------------------------------------------------------------------------

int CAEEventHandler::Send(std::uint32_t command, void* record, std::size_t requestLength,
                          std::size_t replyCapacity) {
    if (record == nullptr) {
        return 0;
    }
    // Writes to offset 0, so DevicePtr has to be the first member of every record passed here. The
    // caller's record is changed even if the request then fails.
    std::memcpy(record, &m_TargetTabletPtr, sizeof m_TargetTabletPtr);
    // Request and reply may share the record because SendEventRequest copies the outgoing bytes
    // before it writes the answer. A capacity of 0 passes a null buffer, so the result is then 0
    // whether or not the request was delivered.
    return m_Channel.SendEventRequest(command, record, requestLength,
                                      replyCapacity ? record : nullptr, replyCapacity);
}

int CAEEventHandler::Restore(std::uint32_t command, void* record, std::size_t capacity,
                             std::int32_t appIndex, std::int32_t index) {
    if (record == nullptr) {
        return 0;
    }
    // The record is not what gets sent here, so it is stamped separately and carries the handle
    // even when no reply fills it.
    std::memcpy(record, &m_TargetTabletPtr, sizeof m_TargetTabletPtr);
    DEFAULTSETTINGSTRUCT request{m_TargetTabletPtr, appIndex, index};
    return m_Channel.SendEventRequest(command, &request, sizeof request, record, capacity);
}

// Only the leading handle is sent, while the whole record is offered for the answer; the other
// fixed-size getters that send sizeof(DEVICE_PTR) work the same way.
int CAEEventHandler::GetOemInfo(USBOEMINFO* info) {
    return Send(kGetOemInfo, info, sizeof(DEVICE_PTR), sizeof(USBOEMINFO));
}
int CAEEventHandler::GetHardwareInfo(HARDWAREINFO* info) {
    return Send(kGetHardwareInfo, info, sizeof(DEVICE_PTR), sizeof(HARDWAREINFO));
}

int CAEEventHandler::GetUserSettingPenInfo(USERSETTINGPENINFO* info) {
    return Send(kGetUserSettingPenInfo, info, sizeof(DEVICE_PTR), sizeof(USERSETTINGPENINFO));
}
int CAEEventHandler::SetUserSettingPenInfo(USERSETTINGPENINFO* info) {
    return Send(kSetUserSettingPenInfo, info, sizeof(USERSETTINGPENINFO), 0);
}
// Sends the full record and takes the answer into the same memory, so the caller's values are
// overwritten by what the service returns.
int CAEEventHandler::SetDefaultSettingPenInfo(USERSETTINGPENINFO* info) {
    return Send(kSetDefaultSettingPenInfo, info, sizeof(USERSETTINGPENINFO),
                sizeof(USERSETTINGPENINFO));
}
int CAEEventHandler::GetUserSettingWorkAreaInfo(USERSETTINGWORKAREAINFO* info) {
    return Send(kGetUserSettingWorkAreaInfo, info, sizeof(DEVICE_PTR),
                sizeof(USERSETTINGWORKAREAINFO));
}
int CAEEventHandler::SetUserSettingWorkAreaInfo(USERSETTINGWORKAREAINFO* info) {
    return Send(kSetUserSettingWorkAreaInfo, info, sizeof(USERSETTINGWORKAREAINFO), 0);
}
int CAEEventHandler::SetDefaultSettingWorkAreaInfo(USERSETTINGWORKAREAINFO* info) {
    return Send(kSetDefaultSettingWorkAreaInfo, info, sizeof(USERSETTINGWORKAREAINFO),
                sizeof(USERSETTINGWORKAREAINFO));
}
int CAEEventHandler::GetUserSettingScreenMapInfo(USERSETTINGSCREENMAPINFO* info) {
    return Send(kGetUserSettingScreenMapInfo, info, sizeof(DEVICE_PTR),
                sizeof(USERSETTINGSCREENMAPINFO));
}
int CAEEventHandler::SetUserSettingScreenMapInfo(USERSETTINGSCREENMAPINFO* info) {
    return Send(kSetUserSettingScreenMapInfo, info, sizeof(USERSETTINGSCREENMAPINFO), 0);
}
int CAEEventHandler::SetDefaultSettingScreenMapInfo(USERSETTINGSCREENMAPINFO* info) {
    return Send(kSetDefaultSettingScreenMapInfo, info, sizeof(USERSETTINGSCREENMAPINFO),
                sizeof(USERSETTINGSCREENMAPINFO));
}
int CAEEventHandler::SetDefaultSettingCalibrationInfo(USERSETTINGCALIBRATIONINFO* info) {
    // The service answers nothing; the capacity only mirrors the request.
    return Send(kSetDefaultSettingCalibrationInfo, info, sizeof(USERSETTINGCALIBRATIONINFO),
                sizeof(USERSETTINGCALIBRATIONINFO));
}

// The capacity is the size of the declared struct, whatever AppCount says. A longer list comes
// back as its length, and the caller then fetches it with receviceLastMsg into a buffer of that
// size.
int CAEEventHandler::GetUserSettingAppList(USERSETTINGAPPLIST* list) {
    return Send(kGetUserSettingAppList, list, sizeof(USERSETTINGAPPLIST),
                sizeof(USERSETTINGAPPLIST));
}
int CAEEventHandler::SetUserSettingAppList(USERSETTINGAPPLIST* list) {
    std::size_t n = 0;
    if (list == nullptr ||
        !ListCount(list, offsetof(USERSETTINGAPPLIST, AppCount), kMaxAppEntries, n)) {
        return 0;
    }
    // Sends just the part that AppCount covers, so the caller's memory must really hold that many
    // entries.
    return Send(kSetUserSettingAppList, list, AppListSize(n), 0);
}

// Generates get, set and restore for one list type. The getter sends the whole declared struct,
// AppIndex included, and may return a length to fetch. The setter sends as many elements as Count
// says. Restore uses Count only as room for the answer, so it has to be set beforehand; a count
// that is negative or above kMaxHotCells returns 0 without sending.
#define INK_HOTCELL_LIST(Name, Type, GetCode, SetCode, RestoreCode)                               \
    int CAEEventHandler::GetUserSetting##Name(Type* record) {                                     \
        return Send(GetCode, record, sizeof(Type), sizeof(Type));                                 \
    }                                                                                             \
    int CAEEventHandler::SetUserSetting##Name(Type* record) {                                     \
        std::size_t n = 0;                                                                        \
        if (record == nullptr || !ListCount(record, kListCount, kMaxHotCells, n)) {               \
            return 0;                                                                             \
        }                                                                                         \
        return Send(SetCode, record, HotCellListSize(n), 0);                                      \
    }                                                                                             \
    int CAEEventHandler::SetDefaultSetting##Name(Type* record, std::int32_t index) {              \
        std::size_t n = 0;                                                                        \
        if (record == nullptr || !ListCount(record, kListCount, kMaxHotCells, n)) {               \
            return 0;                                                                             \
        }                                                                                         \
        return Restore(RestoreCode, record, HotCellListSize(n), ReadInt32(record, kListAppIndex), \
                       index);                                                                    \
    }

// These three lists share one element limit and one size function; dials and gestures have their
// own, so their methods are written out below.
INK_HOTCELL_LIST(PenButton, USERSETTINGPENBUTTTON, kGetUserSettingPenButton,
                 kSetUserSettingPenButton, kSetDefaultSettingPenButton)
INK_HOTCELL_LIST(Hotkey, USERSETTINGHOTKEY, kGetUserSettingHotkey, kSetUserSettingHotkey,
                 kSetDefaultSettingHotkey)
INK_HOTCELL_LIST(Softkey, USERSETTINGSOFTKEY, kGetUserSettingSoftkey, kSetUserSettingSoftkey,
                 kSetDefaultSettingSoftkey)
#undef INK_HOTCELL_LIST

int CAEEventHandler::GetUserSettingDial(USERSETTINGDIAL* record) {
    return Send(kGetUserSettingDial, record, sizeof(USERSETTINGDIAL), sizeof(USERSETTINGDIAL));
}
int CAEEventHandler::SetUserSettingDial(USERSETTINGDIAL* record) {
    // Count is in dials, not hot cells: two dials with four hot cells each are Count 2 and are
    // sized by DialListSize(2).
    std::size_t n = 0;
    if (record == nullptr || !ListCount(record, kListCount, kMaxDials, n)) {
        return 0;
    }
    return Send(kSetUserSettingDial, record, DialListSize(n), 0);
}
int CAEEventHandler::SetDefaultSettingDial(USERSETTINGDIAL* record, std::int32_t index) {
    std::size_t n = 0;
    if (record == nullptr || !ListCount(record, kListCount, kMaxDials, n)) {
        return 0;
    }
    // Count decides how much of the record may be overwritten. An answer larger than that leaves
    // the list unfilled and comes back as its length.
    return Restore(kSetDefaultSettingDial, record, DialListSize(n), record->AppIndex, index);
}

int CAEEventHandler::GetUserSettingTouchGesture(USERSETTINGTOUCH* record) {
    return Send(kGetUserSettingTouchGesture, record, sizeof(USERSETTINGTOUCH),
                sizeof(USERSETTINGTOUCH));
}
int CAEEventHandler::SetUserSettingTouchGesture(USERSETTINGTOUCH* record) {
    std::size_t n = 0;
    if (record == nullptr || !ListCount(record, kListCount, kMaxGestures, n)) {
        return 0;
    }
    // The bytes sent follow Count, so elements beyond it in the caller's memory stay behind.
    return Send(kSetUserSettingTouchGesture, record, TouchListSize(n), 0);
}
int CAEEventHandler::SetDefaultSettingTouchGesture(USERSETTINGTOUCH* record, std::int32_t index) {
    std::size_t n = 0;
    if (record == nullptr || !ListCount(record, kListCount, kMaxGestures, n)) {
        return 0;
    }
    // AppIndex is read from the record before the answer can overwrite it, and it travels in the
    // restore request together with index.
    return Restore(kSetDefaultSettingTouchGesture, record, TouchListSize(n), record->AppIndex,
                   index);
}

// Unlike the getters that send only a handle, this one sends the full record, so the service also
// receives the fields the caller filled in.
int CAEEventHandler::GetUserSettingWorkAreaPoint(WORKAREA_POINT* point) {
    return Send(kGetUserSettingWorkAreaPoint, point, sizeof(WORKAREA_POINT),
                sizeof(WORKAREA_POINT));
}
int CAEEventHandler::SetUserSettingWorkAreaPoint(WORKAREA_POINT* point) {
    return Send(kSetUserSettingWorkAreaPoint, point, sizeof(WORKAREA_POINT), 0);
}
int CAEEventHandler::StartMonitorCalibration() {
    // The 0 is a placeholder that Send replaces with the tablet's handle. The result is always 0,
    // so only LastReplyHasData shows whether the service answered.
    DEVICE_PTR request{0};
    return Send(kStartMonitorCalibration, &request, sizeof request, 0);
}
// No reply buffer is offered, so info keeps the caller's calibration values apart from the stamped
// handle.
int CAEEventHandler::EndMonitorCalibration(USERSETTINGCALIBRATIONINFO* info) {
    return Send(kEndMonitorCalibration, info, sizeof(USERSETTINGCALIBRATIONINFO), 0);
}
int CAEEventHandler::SaveDeviceProperty() {
    // A local record is enough because the request consists of the handle alone and nothing is
    // read back.
    DEVICE_PTR request{0};
    return Send(kSaveDeviceProperty, &request, sizeof request, 0);
}

}  // namespace ink::prefs
