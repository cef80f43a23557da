// Server side of the control channel: the control requests ('pelo'/'dev_'), the standard quit
// and the notifications the service broadcasts to its clients. Request handling and the
// answers to malformed requests: docs/control-channel.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "shared/Records.h"

namespace ink::host {

class CTablet;
class CTabletCenter;

class CAEEventHandler {
  public:
    static constexpr const char* kNotificationName = "OnTabletDriverMessage";
    static constexpr const char* kNotificationObject = "InkHost";

    // Control command codes (MSG_HEADER.Command).
    enum Command : std::uint16_t {
        kGetDeviceCount = 0x1000,
        kGetOEMInfo = 0x1001,
        kGetHardwareInfo = 0x1002,
        kGetUserSettingPenInfo = 0x1003,
        kGetUserSettingWorkAreaInfo = 0x1004,
        kGetUserSettingScreenMapInfo = 0x1005,
        kGetTargetTabletPtr = 0x1007,
        kGetUserSettingAppList = 0x1008,
        kGetUserSettingPenButton = 0x1009,
        kGetUserSettingHotkey = 0x100A,
        kGetUserSettingDial = 0x100B,
        kGetUserSettingTouchGesture = 0x100C,
        kGetDisplayInfo = 0x1016,
        kGetUserSettingWorkAreaPoint = 0x1017,
        kStartMonitorCalibration = 0x1018,
        kGetUserSettingSoftkey = 0x1019,
        kSavePropertyFile = 0x1100,
        kSetUserSettingPenInfo = 0x2003,
        kSetUserSettingWorkAreaInfo = 0x2004,
        kSetUserSettingScreenMapInfo = 0x2005,
        kSetUserSettingAppList = 0x2008,
        kSetUserSettingPenButton = 0x2009,
        kSetUserSettingHotkey = 0x200A,
        kSetUserSettingDial = 0x200B,
        kSetUserSettingTouchGesture = 0x200C,
        kSetDefaultSettingPenInfo = 0x200D,
        kSetDefaultSettingWorkAreaInfo = 0x200E,
        kSetDefaultSettingScreenMapInfo = 0x200F,
        kSetDefaultSettingCalibrationInfo = 0x2010,
        kSetDefaultSettingPenButton = 0x2011,
        kSetDefaultSettingHotkey = 0x2012,
        kSetDefaultSettingDial = 0x2013,
        kSetDefaultSettingTouchGesture = 0x2014,
        kSetDefaultSettingSoftkey = 0x2015,
        kSetUserSettingWorkAreaPoint = 0x2017,
        kEndMonitorCalibration = 0x2018,
        kSetUserSettingSoftkey = 0x2019,
    };
    // Handler results for unreadable parameters (the transport answers them as failures).
    static constexpr int kErrParamNotFound = -1701;
    static constexpr int kErrWrongType = -1700;

    explicit CAEEventHandler(platform::Platform& platform);
    ~CAEEventHandler();
    CAEEventHandler(const CAEEventHandler&) = delete;
    CAEEventHandler& operator=(const CAEEventHandler&) = delete;

    // Opens the event server and installs the control handler and the quit handler (quit: every
    // tablet is removed, the run loop stops, the device center closes and `onQuit` runs).
    // False when the server cannot be opened (the service then runs without a control
    // channel).
    bool Open(CTabletCenter& center, std::function<void()> onQuit);
    void Close();
    // The quit handler itself; answers nothing.
    int QuitApplication();
    // The control handler: header and payload into the buffer, one handler per command. 0 when
    // the parameters could be read, whatever the command did; commands without data, unknown
    // handles and refused requests leave `reply` empty.
    int DeviceControl(const platform::EventParams& event, platform::EventParams& reply);
    // A handle of 16 or less (signed) is an index into the device list; a larger one must be
    // the handle of a tablet in the list. Null otherwise.
    CTablet* GetTabletPtr(DeviceHandle handle) const;

    void SendEventRequest(const platform::NotificationInfo& info);
    void SendTabletAdd(const CTablet& tablet);
    void SendTabletRemove(const CTablet& tablet);
    void SendDialFunctionChange(std::int32_t dialIndex, std::int32_t menuId);
    void SendScreenMapMonitorChange(std::uint32_t monitorNumber);
    void SendMonitorConfigChange(std::uint32_t monitorNumber);
    void SendWorkAreaPointComing();

    // Handlers: the request is in the buffer (`header.Length` bytes, at least what the command
    // reads); a reply is put into `reply`.
    using Handler = void (CAEEventHandler::*)(const MSG_HEADER& header,
                                              platform::EventParams& reply);
    void AEGetDeviceCount(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetOEMInfo(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetHardwareInfo(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetTargetTabletPtr(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetUserSettingPenInfo(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetUserSettingWorkAreaInfo(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetUserSettingScreenMapInfo(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetUserSettingPenInfo(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetUserSettingWorkAreaInfo(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetUserSettingScreenMapInfo(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetDefaultSettingPenInfo(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetDefaultSettingWorkAreaInfo(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetDefaultSettingScreenMapInfo(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetDefaultSettingCalibrationInfo(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetDefaultSettingPenButton(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetDefaultSettingHotkey(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetDefaultSettingSoftkey(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetDefaultSettingDial(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetDefaultSettingTouchGesture(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetUserSettingAppList(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetUserSettingPenButton(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetUserSettingHotkey(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetUserSettingSoftkey(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetUserSettingDial(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetUserSettingTouchGesture(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetDisplayInfo(const MSG_HEADER& header, platform::EventParams& reply);
    void AEGetUserSettingWorkAreaPoint(const MSG_HEADER& header, platform::EventParams& reply);
    void AEStartMonitorCalibration(const MSG_HEADER& header, platform::EventParams& reply);
    void AESavePropertyFile(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetUserSettingAppList(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetUserSettingPenButton(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetUserSettingHotkey(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetUserSettingSoftkey(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetUserSettingDial(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetUserSettingTouchGesture(const MSG_HEADER& header, platform::EventParams& reply);
    void AESetUserSettingWorkAreaPoint(const MSG_HEADER& header, platform::EventParams& reply);
    void AEEndMonitorCalibration(const MSG_HEADER& header, platform::EventParams& reply);

  private:
    // The tablet named by the buffer's DevicePtr, or null.
    CTablet* BufferTablet() const;
    // Puts 'msgh' and 'parm' (`length` bytes of the buffer) into the reply; nothing when the
    // reply would not fit one payload.
    void PutReply(platform::EventParams& reply, std::uint16_t command, std::size_t length) const;

    platform::Platform& m_Platform;
    CTabletCenter* m_Center = nullptr;
    std::function<void()> m_OnQuit;
    bool m_bQuitInstalled = false;
    bool m_bDeviceControlInstalled = false;
    // Receives every request payload and holds every reply payload.
    std::unique_ptr<std::uint8_t[]> m_DataBuffer;
    bool m_bOpen = false;
};

}  // namespace ink::host
