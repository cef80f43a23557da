// Client end of the control channel. One CAEEventChannel per process finds the service, keeps
// the one reusable request and the reply of the last request; one CAEEventHandler per tablet
// stamps its device handle into each record and sends it with the command's sizes.
//
// Results follow one rule: 0 or, when the reply is larger than the caller's buffer, the reply's
// length (then fetch it with receviceLastMsg before the next request). Every failure (service
// not running, request not deliverable, reply without data, a record too large for one
// payload) is a 0 result with the caller's buffer untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Transport.h"
#include "shared/Records.h"

namespace ink::prefs {

// Per-command constants: the command code in the upper 16 bits; the lower 16 bits receive the
// request length when the header is built.
enum : std::uint32_t {
    kGetDeviceConnected = 0x10000000,
    kGetOemInfo = 0x10010000,
    kGetHardwareInfo = 0x10020000,
    kGetUserSettingPenInfo = 0x10030000,
    kGetUserSettingWorkAreaInfo = 0x10040000,
    kGetUserSettingScreenMapInfo = 0x10050000,
    kGetDevicePtr = 0x10070000,
    kGetUserSettingAppList = 0x10080000,
    kGetUserSettingPenButton = 0x10090000,
    kGetUserSettingHotkey = 0x100A0000,
    kGetUserSettingDial = 0x100B0000,
    kGetUserSettingTouchGesture = 0x100C0000,
    kGetDisplayInfo = 0x10160000,
    kGetUserSettingWorkAreaPoint = 0x10170000,
    kStartMonitorCalibration = 0x10180000,
    kGetUserSettingSoftkey = 0x10190000,
    kSaveDeviceProperty = 0x11000000,
    kSetUserSettingPenInfo = 0x20030000,
    kSetUserSettingWorkAreaInfo = 0x20040000,
    kSetUserSettingScreenMapInfo = 0x20050000,
    kSetUserSettingAppList = 0x20080000,
    kSetUserSettingPenButton = 0x20090000,
    kSetUserSettingHotkey = 0x200A0000,
    kSetUserSettingDial = 0x200B0000,
    kSetUserSettingTouchGesture = 0x200C0000,
    kSetDefaultSettingPenInfo = 0x200D0000,
    kSetDefaultSettingWorkAreaInfo = 0x200E0000,
    kSetDefaultSettingScreenMapInfo = 0x200F0000,
    kSetDefaultSettingCalibrationInfo = 0x20100000,
    kSetDefaultSettingPenButton = 0x20110000,
    kSetDefaultSettingHotkey = 0x20120000,
    kSetDefaultSettingDial = 0x20130000,
    kSetDefaultSettingTouchGesture = 0x20140000,
    kSetDefaultSettingSoftkey = 0x20150000,
    kSetUserSettingWorkAreaPoint = 0x20170000,
    kEndMonitorCalibration = 0x20180000,
    kSetUserSettingSoftkey = 0x20190000,
};

// Error codes of the channel's own steps.
constexpr int kProcessNotFound = -600;  // no process named InkHost
constexpr int kParamNotFound = -1701;   // the reply has no such parameter
constexpr int kNoRequestEvent = -1;     // the request event was never created

// The class-level part: one per process, over the process's event transport.
class CAEEventChannel {
  public:
    static constexpr const char* kServiceName = "InkHost";

    explicit CAEEventChannel(platform::EventClient& client) : m_Client(client) {}
    CAEEventChannel(const CAEEventChannel&) = delete;
    CAEEventChannel& operator=(const CAEEventChannel&) = delete;

    // InitClientHandler, whatever it returns; 0.
    int InitNotificationEvent();
    void UnitNotificationEvent();
    // Finds the service and builds the request event; 0, or the error of the failed step.
    // Without a service every later request fails.
    int InitClientHandler();
    void UnitClientHandler();
    int GetTabletDriverTarget(std::string& address);
    // 0 with the service's name in `process` when a process named InkHost is running, else
    // kProcessNotFound.
    int FindInkHostProcess(std::string& process);

    // Sends `command` with `dataOutLen` request bytes and waits for the reply. 0, or the
    // reply's length when it exceeds `dataInLen` (the reply then stays for receviceLastMsg).
    int SendEventRequest(std::uint32_t command, const void* dataOut, std::size_t dataOutLen,
                         void* dataIn, std::size_t dataInLen);
    // Copies the last reply's payload, at most `capacity` bytes; 0 or kParamNotFound.
    int receviceLastMsg(void* buffer, std::size_t capacity);

    // Number of connected tablets; 0 when the request fails.
    std::int32_t GetDeviceConnected();
    // Handle of the tablet at `index`; 0 when the request fails.
    DeviceHandle GetDevicePtr(std::int32_t index);

    bool HasRequestEvent() const { return m_bHasSend; }
    // Whether the last request was delivered and its reply carried data ('msgh'); tells a
    // failed query from a record that happens to be zero.
    bool LastReplyHasData() const { return m_bLastReplyHasData; }

  private:
    platform::EventClient& m_Client;
    std::string descAddress;
    bool m_bHasSend = false;
    platform::EventParams descSend;
    platform::EventParams descRecv;
    bool m_bLastReplyHasData = false;
};

// One tablet's requests. Every method first writes the tablet's handle into the record's
// DevicePtr; the result is that of SendEventRequest. Variable records hold as many elements
// as their Count (or AppCount) says.
class CAEEventHandler {
  public:
    explicit CAEEventHandler(CAEEventChannel& channel) : m_Channel(channel) {}

    void initWithTabletPtr(DeviceHandle handle) { m_TargetTabletPtr = handle; }
    DeviceHandle TargetTabletPtr() const { return m_TargetTabletPtr; }

    int GetOemInfo(USBOEMINFO* info);
    int GetHardwareInfo(HARDWAREINFO* info);

    int GetUserSettingPenInfo(USERSETTINGPENINFO* info);
    int SetUserSettingPenInfo(USERSETTINGPENINFO* info);
    int SetDefaultSettingPenInfo(USERSETTINGPENINFO* info);
    int GetUserSettingWorkAreaInfo(USERSETTINGWORKAREAINFO* info);
    int SetUserSettingWorkAreaInfo(USERSETTINGWORKAREAINFO* info);
    int SetDefaultSettingWorkAreaInfo(USERSETTINGWORKAREAINFO* info);
    int GetUserSettingScreenMapInfo(USERSETTINGSCREENMAPINFO* info);
    int SetUserSettingScreenMapInfo(USERSETTINGSCREENMAPINFO* info);
    int SetDefaultSettingScreenMapInfo(USERSETTINGSCREENMAPINFO* info);
    int SetDefaultSettingCalibrationInfo(USERSETTINGCALIBRATIONINFO* info);

    int GetUserSettingAppList(USERSETTINGAPPLIST* list);
    int SetUserSettingAppList(USERSETTINGAPPLIST* list);

    // The restore methods take the record that receives the result and an element index (-1
    // for all); the record's AppIndex names the profile and its Count bounds the reply.
    int GetUserSettingPenButton(USERSETTINGPENBUTTTON* record);
    int SetUserSettingPenButton(USERSETTINGPENBUTTTON* record);
    int SetDefaultSettingPenButton(USERSETTINGPENBUTTTON* record, std::int32_t index);
    int GetUserSettingHotkey(USERSETTINGHOTKEY* record);
    int SetUserSettingHotkey(USERSETTINGHOTKEY* record);
    int SetDefaultSettingHotkey(USERSETTINGHOTKEY* record, std::int32_t index);
    int GetUserSettingSoftkey(USERSETTINGSOFTKEY* record);
    int SetUserSettingSoftkey(USERSETTINGSOFTKEY* record);
    int SetDefaultSettingSoftkey(USERSETTINGSOFTKEY* record, std::int32_t index);
    int GetUserSettingDial(USERSETTINGDIAL* record);
    int SetUserSettingDial(USERSETTINGDIAL* record);
    int SetDefaultSettingDial(USERSETTINGDIAL* record, std::int32_t index);
    int GetUserSettingTouchGesture(USERSETTINGTOUCH* record);
    int SetUserSettingTouchGesture(USERSETTINGTOUCH* record);
    int SetDefaultSettingTouchGesture(USERSETTINGTOUCH* record, std::int32_t index);

    int GetUserSettingWorkAreaPoint(WORKAREA_POINT* point);
    int SetUserSettingWorkAreaPoint(WORKAREA_POINT* point);
    int StartMonitorCalibration();
    int EndMonitorCalibration(USERSETTINGCALIBRATIONINFO* info);
    int SaveDeviceProperty();

  private:
    // Stamps the handle, sends `requestLength` bytes of `record` and receives at most
    // `replyCapacity` bytes into it.
    int Send(std::uint32_t command, void* record, std::size_t requestLength,
             std::size_t replyCapacity);
    // Restore of a control list: DEFAULTSETTINGSTRUCT out, the list record in.
    int Restore(std::uint32_t command, void* record, std::size_t capacity, std::int32_t appIndex,
                std::int32_t index);

    CAEEventChannel& m_Channel;
    DeviceHandle m_TargetTabletPtr = 0;
};

}  // namespace ink::prefs
