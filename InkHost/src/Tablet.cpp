/*
 * Turns the raw HID reports of one tablet into pointer, button and key actions, and keeps the
 * geometry needed for that. GetDeviceInfo must run first: it opens the USB device, creates the HID
 * channel and reads the capabilities, after which AdjustDeviceInfo resolves the target display and
 * saves the settings. HidDataProcess picks a decoder by report id. Pen samples pass through
 * DispatchPenEvent and HandTabletEvent, which map the point and post events, while keys, dials and
 * gestures go to the cells of the profile matching the front application. m_LastEvent ties
 * successive samples together and changes only after a sample is handled.
 */
#include "inkhost/Tablet.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "inkhost/AEEventHandler.h"
#include "inkhost/TabletCenter.h"
#include "shared/ByteReader.h"

namespace ink::host {

namespace pf = ink::platform;

namespace {

constexpr std::size_t kDescriptorBuffer = 64;

// String descriptors that carry the capabilities.
constexpr int kDescWideFlag = 22;
constexpr int kDescCapabilities = 20;
constexpr int kDescFirmware = 21;
constexpr int kDescStringParams = 100;
constexpr int kDescStringKeys = 122;
constexpr int kDescStringFirmware = 123;

constexpr std::uint8_t kPenModeFull = 4;
constexpr std::uint8_t kKeyModeFull = 2;
constexpr std::uint8_t kTouchModeFull = 2;

// The result stays 0 unless U16 stores a value, so a field that cannot be read counts as zero.
std::uint16_t U16At(const ByteReader& r, std::size_t offset) {
    std::uint16_t v = 0;
    r.U16(offset, v);
    return v;
}

}  // namespace

// ApplyDefaultSettings runs here before the capabilities are read, so the work area it derives
// from Width and Height is provisional; GetDeviceInfo sets the right and bottom edges again.
CTablet::CTablet(CTabletCenter& center, DeviceHandle handle)
    : m_HidEventHandler(center.HidSystem()),
      m_UserSettingFile(center.PropertyList()),
      m_DefaultSettingFile(center.PropertyList()),
      m_Center(center),
      m_DevicePtr(handle) {
    m_UserSettingFile.SetUserSetting(true);
    ApplyDefaultSettings();
}

// The channel is destroyed first: its queue callback refers to this object.
CTablet::~CTablet() {
    m_pHidDeviceInterface.reset();
}

// These values are neutral ones. MonitorId 0 selects the union of all displays in GetDisplayInfo,
// and coefficients of 1 make the calibration formula return its input. The pressure points give a
// straight line in ConvertPenPressure: a is 0, slope is -1, so an input of 0.25 gives t = 0.25 and
// y = 0.25.
void CTablet::ApplyDefaultSettings() {
    WorkAreaLeft = 0.0f;
    WorkAreaTop = 0.0f;
    WorkAreaRight = static_cast<float>(Width);
    WorkAreaBottom = static_cast<float>(Height);
    MonitorId = 0;
    // Only 0 selects the relative mode in TabletPointMapToScreen; this value maps positions
    // absolutely.
    TabletWorkMode = 1;
    MouseRate = 1;
    TabletWorkOrientation = 0;
    PLeft = 0.0f;
    PMiddleX = 0.5f;
    PMiddleY = 0.5f;
    PRight = 1.0f;
    bCalibrated = 0;
    kX = kY = kcLX = kcLY = 1.0f;
    m_KeyBits = 0;
    m_LastKeyBits = 0;
    m_TouchIndex = 0;
}

// ---- Identification --------------------------------------------------------------------

int CTablet::GetUsbStringDescriptor(int index, std::uint8_t* buffer, int& length) {
    // Set before the checks, so the caller has a defined length on the early return too.
    length = 0;
    if (!m_UsbDeviceInterface || index < 0 || index > 0xFF) {
        return CHidDeviceInterface::kNotOpen;
    }
    std::size_t transferred = 0;
    const int status = m_UsbDeviceInterface->GetStringDescriptor(
        static_cast<std::uint8_t>(index), buffer, kDescriptorBuffer, transferred);
    // Limited to the buffer size, so the reported length never exceeds what a caller can index.
    length = static_cast<int>(transferred > kDescriptorBuffer ? kDescriptorBuffer : transferred);
    return status;
}

// Field offsets start at 2 because a USB string descriptor opens with its length and type bytes.
// The buffer is cleared before each request, so a short answer reads as zeros and not as leftovers
// of the previous descriptor. A failed request leaves its fields at their earlier values.
void CTablet::ReadStringParamCapabilities() {
    std::uint8_t buffer[kDescriptorBuffer] = {};
    const ByteReader r(buffer, sizeof buffer);
    int length = 0;

    std::memset(buffer, 0, sizeof buffer);
    if (GetUsbStringDescriptor(kDescStringParams, buffer, length) == 0) {
        Width = U16At(r, 2);
        Height = U16At(r, 4);
        PenButtons = r.At(6);
        Pressure = U16At(r, 8);
        LineScanSpeed = U16At(r, 10);
    }
    std::memset(buffer, 0, sizeof buffer);
    if (GetUsbStringDescriptor(kDescStringKeys, buffer, length) == 0) {
        HotKeyCount = r.At(3);
        TouchpadCount = 0;
        DialCount = r.At(4);
    }
    FirmwareVersion = 0;
    std::memset(buffer, 0, sizeof buffer);
    GetUsbStringDescriptor(kDescStringFirmware, buffer, length);
}

// The wide flag has to be read first, because it selects the layout of the capability descriptor
// here and of the pen reports later. When key or touch channels are present the call blocks for
// one second per extra switch, up to two seconds in all.
void CTablet::ReadPenCapabilities() {
    std::uint8_t buffer[kDescriptorBuffer] = {};
    const ByteReader r(buffer, sizeof buffer);
    int length = 0;

    std::memset(buffer, 0, sizeof buffer);
    // At least three bytes must have arrived; otherwise buffer[2] would be just the cleared buffer
    // and would reset the flag.
    if (GetUsbStringDescriptor(kDescWideFlag, buffer, length) == 0 && length >= 3) {
        m_bWideReport = buffer[2];
    }
    std::memset(buffer, 0, sizeof buffer);
    if (GetUsbStringDescriptor(kDescCapabilities, buffer, length) == 0) {
        // The wide layout stores width and height in three bytes each instead of two, which moves
        // every later field by two: pressure from 6 to 8, pen buttons from 10 to 12, and so on up
        // to the soft keys from 14 to 16.
        if (m_bWideReport) {
            std::uint32_t w = 0, h = 0;
            r.U24(2, w);
            r.U24(5, h);
            Width = static_cast<std::int32_t>(w);
            Height = static_cast<std::int32_t>(h);
            Pressure = U16At(r, 8);
            LineScanSpeed = U16At(r, 10);
            PenButtons = r.At(12);
            HotKeyCount = r.At(13);
            TouchpadCount = r.At(14);
            DialCount = r.At(15);
            SoftKeyCount = r.At(16);
        } else {
            Width = U16At(r, 2);
            Height = U16At(r, 4);
            Pressure = U16At(r, 6);
            LineScanSpeed = U16At(r, 8);
            PenButtons = r.At(10);
            HotKeyCount = r.At(11);
            TouchpadCount = r.At(12);
            DialCount = r.At(13);
            SoftKeyCount = r.At(14);
        }
    }
    std::memset(buffer, 0, sizeof buffer);
    if (GetUsbStringDescriptor(kDescFirmware, buffer, length) == 0) {
        std::uint32_t firmware = 0;
        r.U32(2, firmware);
        FirmwareVersion = static_cast<std::int32_t>(firmware);
    }

    // Full reporting mode for the pen; keys and touch pad follow one second apart, the
    // firmware drops a switch that comes too soon after the previous one.
    CHidDeviceInterface& channel = *m_pHidDeviceInterface;
    pf::Clock& clock = *m_Center.Platform().clock;
    channel.SwitchHidDataPenChannel(kPenModeFull);
    // Hot keys, soft keys and dials share one channel, so having any of them is enough to switch
    // it.
    if (HotKeyCount != 0 || SoftKeyCount != 0 || DialCount != 0) {
        clock.Sleep(1.0);
        channel.SwitchHidDataKeyChannel(kKeyModeFull);
    }
    if (TouchpadCount != 0) {
        clock.Sleep(1.0);
        channel.SwitchHidDataTouchpadChannel(kTouchModeFull);
    }
}

// Returns false only when the USB device cannot be opened. An interface that is not primary also
// succeeds, but returns before any capability is read, so its size and counts stay as they were.
bool CTablet::GetDeviceInfo(pf::HidServiceId service) {
    pf::Platform& platform = m_Center.Platform();
    int status = 0;
    m_UsbDeviceInterface = platform.usb->Open(service, status);
    if (!m_UsbDeviceInterface) {
        std::fprintf(stderr, "Unable to create a usb plug-in (%08x)\n",
                     static_cast<unsigned>(status));
        return false;
    }
    m_LocationId = m_UsbDeviceInterface->LocationId();

    // The channel must exist before the capabilities are read: it decides whether this interface
    // is primary, and ReadPenCapabilities switches reporting modes through it.
    m_pHidDeviceInterface =
        std::make_unique<CHidDeviceInterface>(*this, service, *platform.hid, *platform.devices);
    m_bPrimary = m_pHidDeviceInterface->IsPrimary();
    if (!m_bPrimary) {
        return true;
    }
    if (m_bStringParamFamily) {
        ReadStringParamCapabilities();
    } else {
        ReadPenCapabilities();
    }
    m_HidEventHandler.m_TabletProximity.vendorID = static_cast<std::uint16_t>(idVendor);
    m_HidEventHandler.m_TabletProximity.tabletID = static_cast<std::uint16_t>(idProduct);
    // The work area of a tablet without settings is its whole surface.
    WorkAreaRight = static_cast<float>(Width);
    WorkAreaBottom = static_cast<float>(Height);
    return true;
}

// GetDisplayInfo can reset MonitorId and rewrites the monitor edges, so saving comes second and
// sees the resolved values. Nothing happens unless GetDeviceInfo has found the interface primary.
void CTablet::AdjustDeviceInfo() {
    if (!m_bPrimary) {
        return;
    }
    GetDisplayInfo();
    SavePropertyListFile();
}

void CTablet::GetUsbOemInfo(USBOEMINFO* info) const {
    *info = ZeroRecord<USBOEMINFO>();
    info->idVendor = static_cast<std::uint16_t>(idVendor);
    info->idProduct = static_cast<std::uint16_t>(idProduct);
    CopyFixedString(info->ProductName, m_ProductName.data(), m_ProductName.size());
}

void CTablet::GetHardwareInfo(HARDWAREINFO* info) const {
    *info = ZeroRecord<HARDWAREINFO>();
    info->PenButtons = static_cast<std::uint8_t>(PenButtons);
    info->Width = static_cast<std::uint32_t>(Width);
    info->Height = static_cast<std::uint32_t>(Height);
    info->Pressure = static_cast<std::uint16_t>(Pressure);
    info->LineScanSpeed = static_cast<std::uint16_t>(LineScanSpeed);
    info->HotKeyCount = static_cast<std::uint8_t>(HotKeyCount);
    info->SoftKeyCount = static_cast<std::uint8_t>(SoftKeyCount);
    info->DialCount = static_cast<std::uint8_t>(DialCount);
    info->TouchpadCount = static_cast<std::uint8_t>(TouchpadCount);
    info->DeviceType = static_cast<std::uint16_t>(DeviceType);
    info->FirmwareVersion = static_cast<std::uint32_t>(FirmwareVersion);
}

// A primary tablet answers for itself. Any other one follows m_pPrevTablet to the head of its
// chain, so with A before B before C, calling this on C gives A. The chain must end in null or the
// loop would not stop.
CTablet* CTablet::GetOverlapDevice() {
    if (m_bPrimary) {
        return this;
    }
    CTablet* member = this;
    while (member->m_pPrevTablet) {
        member = member->m_pPrevTablet;
    }
    return member;
}

void CTablet::LoadPropertyListFile() {
    m_Center.Settings().Load(*this);
}
void CTablet::SavePropertyListFile() {
    m_Center.Settings().Save(*this);
}

// ---- Report decoding -------------------------------------------------------------------

void CTablet::HidDataProcess(const std::uint8_t* report, std::size_t length) {
    if (report == nullptr || length < 8) {
        return;
    }
    const std::uint8_t reportId = ByteReader(report, length).At(0);
    if (reportId == 9) {
        ProcessPenFamilyReport(report, length);
    } else if (reportId == 7) {
        ProcessStringFamilyReport(report, length);
    }
}

// The first sample fills slots 0 and 1, and every later one overwrites slots 2 and 3. After (10,
// 20), (500, 400) and (600, 450) the array holds 10, 20, 600, 450: the first and the latest point.
// The notification goes out once the point is stored.
void CTablet::CaptureWorkAreaPoint(std::uint32_t x, std::uint32_t y) {
    const std::size_t slot = m_WorkAreaCaptureCount == 0 ? 0 : 2;
    m_WorkAreaPoints[slot] = static_cast<double>(x);
    m_WorkAreaPoints[slot + 1] = static_cast<double>(y);
    // The count stops at the maximum, since overflowing a signed integer is undefined; only zero
    // or non-zero matters for choosing the slot.
    if (m_WorkAreaCaptureCount < INT32_MAX) {
        ++m_WorkAreaCaptureCount;
    }
    m_Center.AEEventHandler().SendWorkAreaPointComing();
}

// m_LastEvent must be updated after HandTabletEvent, because mapping, button handling and
// proximity handling all compare the new sample with the previous one.
void CTablet::DispatchPenEvent(const TABLET_EVENT& event) {
    HandTabletEvent(event);
    m_LastEvent.Proximity = event.Proximity;
    m_LastEvent.Buttons = event.Buttons;
    m_LastEvent.X = event.X;
    m_LastEvent.Y = event.Y;
}

// The bits are compared as a whole, not masked: 0x04 plays key 2, while 0x05 or 0 plays nothing. A
// bit at or above count is ignored as well. The limit of 32 keeps the shift within the width of an
// unsigned integer.
void CTablet::KeyScan(std::int32_t count, PlayFunction play, std::uint32_t bits,
                      std::uint8_t pressed) {
    // Exactly one key bit fires; key bits are at most 24 wide.
    const std::int32_t n = count < 32 ? count : 32;
    for (std::int32_t i = 0; i < n; ++i) {
        if ((1u << i) == bits) {
            (this->*play)(static_cast<std::uint8_t>(i), pressed);
        }
    }
}

void CTablet::ProcessPenFamilyReport(const std::uint8_t* report, std::size_t length) {
    const ByteReader r(report, length);
    CHidEventSystem& system = m_Center.HidSystem();
    // The second byte selects the layout: 0x41 is a pen sample, 0x42 a key or dial, 0x43 a touch
    // gesture. Other values are ignored.
    const std::uint8_t kind = r.At(1);
    if (kind == 0x41) {
        const std::uint8_t status = r.At(2);
        // The whole layout must be there; then each byte is read through the reader.
        const bool wide = m_bWideReport != 0;
        // Three leading bytes plus two coordinates and a pressure take 3 + 3 + 3 + 2 = 11 bytes
        // when wide and 3 + 2 + 2 + 2 = 9 otherwise. HidDataProcess has only made sure of 8.
        if (!r.Has(0, wide ? 11 : 9)) {
            return;
        }
        // Values are little-endian: the bytes 0x34, 0x12 give 0x1234, and a third byte 0x01 in u24
        // makes it 0x011234.
        auto u16 = [&r](std::size_t at) {
            return static_cast<std::uint32_t>(r.At(at)) | static_cast<std::uint32_t>(r.At(at + 1))
                                                              << 8;
        };
        auto u24 = [&r, &u16](std::size_t at) {
            return u16(at) | static_cast<std::uint32_t>(r.At(at + 2)) << 16;
        };
        const std::uint32_t x = wide ? u24(3) : u16(3);
        const std::uint32_t y = wide ? u24(6) : u16(5);
        const auto pressure = static_cast<std::uint16_t>(wide ? u16(9) : u16(7));
        // While a work area is being captured no pen sample is dispatched, so the cursor holds
        // still. Only a report whose status equals m_PenOutOfRangeStatus records a point. This
        // comes before the 0x80 test, so that status needs no particular bit here.
        if (m_bWorkAreaCapture) {
            if (status == m_PenOutOfRangeStatus) {
                CaptureWorkAreaPoint(x, y);
            }
            return;
        }
        if ((status & 0x80) == 0) {
            return;
        }
        // Bit 0x40 set means out of range and the low four bits are the buttons: 0x81 gives
        // proximity 1 with button bit 0, and 0xC0 gives proximity 0 with no buttons.
        const TABLET_EVENT event{static_cast<std::uint8_t>((status & 0x40) ? 0 : 1),
                                 static_cast<std::uint8_t>(status & 0x0F), x, y, pressure};
        DispatchPenEvent(event);
    } else if (kind == 0x42) {
        const std::uint8_t sub = r.At(2);
        if (sub == 1 || sub == 2) {
            std::uint32_t bits = 0;
            r.U24(4, bits);
            const std::uint8_t pressed = r.At(3);
            if (sub == 1) {
                KeyScan(HotKeyCount, &CTablet::PlayHotKeyFunction, bits, pressed);
                m_HidEventHandler.CheckTabletPointerType(system.m_NextPointerType);
                m_LastKeyBits = m_KeyBits;
            } else {
                KeyScan(SoftKeyCount, &CTablet::PlaySoftKeyFunction, bits, pressed);
                m_HidEventHandler.CheckTabletPointerType(system.m_NextPointerType);
            }
        } else if (sub == 3) {
            // The direction is coded the other way round from the string family: a value of 1
            // gives direction 0 here and direction 1 there.
            PlayDialFunction(0, r.At(4) == 1 ? 0 : 1);
        }
    } else if (kind == 0x43) {
        const std::uint8_t gesture = r.At(3);
        // Turns a single gesture bit into its index, for example 0x04 into 2. If the byte is 0 or
        // has several bits set, m_TouchIndex keeps its value and the state goes to the gesture
        // recognised last.
        for (std::uint8_t i = 0; i < 8; ++i) {
            if (gesture == (1u << i)) {
                m_TouchIndex = i;
                break;
            }
        }
        PlayTouchPadFunction(m_TouchIndex, r.At(2));
        m_HidEventHandler.CheckTabletPointerType(system.m_NextPointerType);
    }
}

void CTablet::ProcessStringFamilyReport(const std::uint8_t* report, std::size_t length) {
    const ByteReader r(report, length);
    CHidEventSystem& system = m_Center.HidSystem();
    const std::uint8_t status = r.At(1);
    // This test must precede the pen path, since 0xE0 also has bit 0x80 set and would otherwise be
    // decoded as a position.
    if (status == 0xE0) {
        const std::uint8_t kind = r.At(3);
        const std::uint8_t value = r.At(4);
        if (kind == 0x10) {
            if (value != 0) {
                PlayDialFunction(0, value == 1 ? 1 : 0);
            }
        } else if (kind == 0x01) {
            std::uint32_t bits = 0;
            std::uint8_t pressed = 0;
            // Pressing 0x04 stores it in m_KeyBits, plays key 2 with pressed 1 and then copies it
            // to m_LastKeyBits. The following report with value 0 takes 0x04 from there and plays
            // key 2 with pressed 0.
            if (value != 0) {
                m_KeyBits = value;
                bits = value;
                pressed = 1;
            } else {
                // A release names no key: it releases the key pressed last.
                bits = m_LastKeyBits;
            }
            KeyScan(HotKeyCount, &CTablet::PlayHotKeyFunction, bits, pressed);
            m_HidEventHandler.CheckTabletPointerType(system.m_NextPointerType);
            m_LastKeyBits = m_KeyBits;
        }
        return;
    }
    if ((status & 0x80) == 0) {
        return;
    }
    std::uint16_t x = 0, y = 0, pressure = 0;
    if (!(r.U16(2, x) && r.U16(4, y) && r.U16(6, pressure))) {
        return;
    }
    // Unlike in the pen family, the 0x80 test has already been passed, so a capture status without
    // that bit would record nothing here.
    if (m_bWorkAreaCapture) {
        if (status == m_PenOutOfRangeStatus) {
            CaptureWorkAreaPoint(x, y);
        }
        return;
    }
    // Product 0x004D reports the range bit inverted.
    const bool rangeBit = (status & 0x40) != 0;
    // A status of 0xC0 therefore means in range for product 0x004D and out of range for the
    // others.
    const bool inRange = (idProduct == 0x004D) ? rangeBit : !rangeBit;
    const TABLET_EVENT event{static_cast<std::uint8_t>(inRange ? 1 : 0),
                             static_cast<std::uint8_t>(status & 0x0F), x, y, pressure};
    DispatchPenEvent(event);
}

// ---- Dispatch --------------------------------------------------------------------------

std::uint8_t CTablet::RefreshAppIndex() {
    const pf::FrontApplication* front = m_Center.Platform().frontApplication.get();
    if (!front) {
        // With no front application service the result is 0, so the comparison with 2 in
        // HandTabletEvent fails and m_CurrentAppIndex is left alone.
        return 0;
    }
    return CHotCell::GetCurrentAppIndex(*front, m_Center.m_CurrentAppIndex);
}

// The event is a copy because mapping rewrites its pressure. Mapping comes first, as it fills the
// screen point and tablet record for this sample; then follow entering proximity, buttons,
// movement and leaving proximity.
void CTablet::HandTabletEvent(TABLET_EVENT event) {
    const LastEvent prev = m_LastEvent;
    pf::IOGPoint point{0, 0};
    // A point outside the surface or the work area posts nothing at all, not even a proximity
    // change.
    if (!TabletPointMapToScreen(event, point)) {
        return;
    }
    CHidEventHandler& handler = m_HidEventHandler;
    CHidEventSystem& system = handler.System();
    handler.m_ScreenPoint = point;

    // Entering is announced before any button or movement of the same sample, and leaving is
    // posted after them in the reverse order, so the other events fall between the two.
    if (event.Proximity == 1 && prev.Proximity != 1) {
        handler.PostTabletProximity(1, system.m_PointerType);
        handler.PostTabletProximityMove(1, system.m_PointerType);
        if (RefreshAppIndex() == 2) {
            m_bHoverMove = false;
        }
    }
    handler.CheckTabletPointerType(system.m_NextPointerType);
    PlayPenButtonFunction(event.Buttons);

    const std::uint8_t cur = event.Buttons;
    const std::uint8_t old = prev.Buttons;
    // With 0x01 held before and now, a drag is posted; with 0x02 held, nothing is. A sample in
    // which the buttons change, such as 0 to 0x01, takes one of the branches below, in addition to
    // the button events already posted.
    if ((old & 0x07) != 0 && cur == old) {
        // A held button that did not change: the tip drags, a side button holds still.
        if (old & 0x01) {
            handler.PostTabletBtnDragged(pf::kEventLeftMouseDragged);
        }
    } else if (m_Center.m_CurrentAppIndex != 2) {
        handler.PostTabletMove();
    } else {
        // This application draws on hover drags until the tip has been pressed once.
        if ((old & 0x01) && !(cur & 0x01)) {
            m_bHoverMove = true;
        } else if (!(old & 0x01) && (cur & 0x01)) {
            m_bHoverMove = false;
        }
        // Entering proximity clears the flag, so hovering posts drags at first. Pressing the tip
        // keeps it clear, and lifting the tip sets it, so hovering after that first stroke posts
        // plain moves.
        if (m_bHoverMove) {
            handler.PostTabletMove();
        } else {
            handler.PostTabletBtnDragged(pf::kEventLeftMouseDragged);
        }
    }

    if (event.Proximity == 0 && prev.Proximity != 0) {
        handler.PostTabletProximityMove(0, system.m_PointerType);
        handler.PostTabletProximity(0, system.m_PointerType);
    }
    // Stored last, so m_LastScreenPoint still holds the previous position while the events above
    // are posted.
    handler.m_LastScreenPoint = point;
}

// Only changed bits act: going from 0x01 to 0x03 leaves the tip alone and plays cell 1 with state
// 1. Bit 0 is posted directly as the left mouse button, bits 1 and 2 go through cells, and bit 3
// has no action.
void CTablet::PlayPenButtonFunction(std::uint8_t buttons) {
    const std::uint8_t old = m_LastEvent.Buttons;
    if (buttons == old) {
        return;
    }
    const std::uint8_t changed = buttons ^ old;
    if (changed & 0x01) {
        if (buttons & 0x01) {
            RefreshAppIndex();
            m_HidEventHandler.PostTabletBtnDown(pf::kEventLeftMouseDown);
        } else {
            m_HidEventHandler.PostTabletBtnUp(pf::kEventLeftMouseUp);
        }
    }
    // Pen buttons use the first profile whatever application is in front, unlike keys, dials and
    // gestures, which go through GetCurrentApp.
    CAppEntry* profile0 = m_AppEntries.empty() ? nullptr : m_AppEntries.front().get();
    for (std::uint8_t bit = 1; bit <= 2; ++bit) {
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << bit);
        if (!(changed & mask) || !profile0) {
            continue;
        }
        if (CHotCell* cell = CAppEntry::At(profile0->m_PenButtons, bit)) {
            cell->PlayAction((buttons & mask) ? 1 : 0);
        }
    }
}

// The first profile serves as fallback when the front application has no name or no profile
// matches it, so the result is null only when there are no profiles. Names are compared without
// regard to case and the first match wins. m_AppEntries keeps ownership of the returned entry.
CAppEntry* CTablet::GetCurrentApp() {
    if (m_AppEntries.empty()) {
        return nullptr;
    }
    const pf::FrontApplication* front = m_Center.Platform().frontApplication.get();
    const std::optional<std::string> name = front ? front->Name() : std::nullopt;
    if (name) {
        for (const auto& entry : m_AppEntries) {
            const std::string appName(entry->m_AppEntry.AppName,
                                      FixedStringLength(entry->m_AppEntry.AppName));
            if (!appName.empty() && EqualsIgnoringCase(appName, *name)) {
                return entry.get();
            }
        }
    }
    return m_AppEntries.front().get();
}

// A key without a profile or a cell is silently ignored; the soft key, dial and gesture methods
// below do the same.
void CTablet::PlayHotKeyFunction(std::uint8_t key, std::uint8_t pressed) {
    if (CAppEntry* app = GetCurrentApp()) {
        if (CHotCell* cell = CAppEntry::At(app->m_HotKeys, key)) {
            cell->PlayAction(pressed);
        }
    }
}

void CTablet::PlaySoftKeyFunction(std::uint8_t key, std::uint8_t pressed) {
    if (CAppEntry* app = GetCurrentApp()) {
        if (CHotCell* cell = CAppEntry::At(app->m_SoftKeys, key)) {
            cell->PlayAction(pressed);
        }
    }
}

// Each dial owns four consecutive cells and DialFunctionIndex picks one of them: with index 2,
// dial 0 plays cell 2 and dial 1 cell 6. SwitchDialFunction changes that index.
void CTablet::PlayDialFunction(std::uint8_t dial, std::uint8_t direction) {
    if (CAppEntry* app = GetCurrentApp()) {
        const std::uint32_t index =
            (4u * dial + static_cast<std::uint32_t>(app->DialFunctionIndex)) % 256u;
        if (CHotCell* cell = CAppEntry::At(app->m_Dials, index)) {
            cell->PlayAction(direction);
        }
    }
}

void CTablet::PlayTouchPadFunction(std::uint8_t gesture, std::uint8_t state) {
    if (CAppEntry* app = GetCurrentApp()) {
        if (CHotCell* cell = CAppEntry::At(app->m_TouchGestures, gesture)) {
            cell->PlayAction(state);
        }
    }
}

// ---- Pressure and mapping --------------------------------------------------------------

int CTablet::ConvertPenPressure(TABLET_EVENT& event) const {
    // Zero stays zero whatever the curve, so a hovering pen never gains pressure from a curve that
    // starts left of 0.
    if (event.Pressure == 0) {
        return 0;
    }
    if (Pressure <= 0) {
        event.Pressure = 0;  // no pressure range: nothing to shape against
        return 0;
    }
    // The curve is a quadratic Bézier from (PLeft, 0) to (PRight, 1) with control point (PMiddleX,
    // PMiddleY). The code solves x(t) for t and then evaluates y(t). With PLeft 0, middle (0, 1),
    // PRight 1 and x = 0.25, a is 1, d is 0.25, t is 0.5 and y is 0.25 + 0.5 = 0.75; of a range of
    // 1000, a pressure of 250 becomes 750.
    const double x = static_cast<double>(event.Pressure) / Pressure;
    const double left = PLeft;
    const double midX = PMiddleX;
    const double midY = PMiddleY;
    const double right = PRight;
    const double a = left - 2 * midX + right;
    double t = 0;
    // When PMiddleX lies exactly halfway between the ends, the quadratic term vanishes and the
    // linear equation is solved instead, which avoids dividing by zero.
    if (a != 0) {
        // A negative value would make the square root NaN, so it is raised to 0.
        double d = midX * midX + a * x - left * right;
        if (d < 0)
            d = 0;
        t = (std::sqrt(d) + left - midX) / a;
    } else {
        const double slope = 2 * (left - midX);
        if (slope == 0) {
            event.Pressure = 0;  // the curve is a single point
            return 0;
        }
        t = (left - x) / slope;
    }
    // An input below the start of the curve has no point on it and is treated as the start, giving
    // pressure 0.
    if (t < 0)
        t = 0;
    double y = t * t + 2 * t * (1 - t) * midY;
    if (y > 1)
        y = 1;
    if (!(y >= 0))
        y = 0;  // NaN or a curve bent below zero
    event.Pressure = TruncClamp<std::uint16_t>(Pressure * y);
    return 0;
}

namespace {

// A rectangle holds its left and top edges but not its right and bottom ones; an empty
// (or inverted) rectangle holds no point.
bool RectContains(double left, double top, double width, double height, double x, double y) {
    // Written as negated comparisons so that a NaN size is rejected too.
    if (!(width > 0) || !(height > 0))
        return false;
    return x >= left && x < left + width && y >= top && y < top + height;
}

}  // namespace

// On success this fills both the screen point and the handler's tablet record, and replaces
// event.Pressure with the shaped value; event.X and event.Y keep the raw position, which the next
// relative step needs. The order is range check, relative motion, half turn, calibration, rotation
// and finally scaling. A false result leaves all outputs untouched.
bool CTablet::TabletPointMapToScreen(TABLET_EVENT& event, pf::IOGPoint& point) {
    std::uint32_t x = event.X;
    std::uint32_t y = event.Y;

    const double availW = static_cast<double>(Width);
    const double availH = static_cast<double>(Height);
    double activeL = WorkAreaLeft;
    double activeT = WorkAreaTop;
    double activeW = static_cast<double>(WorkAreaRight - WorkAreaLeft);
    double activeH = static_cast<double>(WorkAreaBottom - WorkAreaTop);
    // For this device type the stored work area must not reject points. The scaling below still
    // subtracts WorkAreaLeft and WorkAreaTop, which CTabletMonitor::GetDisplayInfo sets to 0 to
    // match.
    if (DeviceType == 1) {
        activeL = 0;
        activeT = 0;
        activeW = availW;
        activeH = availH;
    }
    const double px = static_cast<double>(x);
    const double py = static_cast<double>(y);
    // Besides rejecting points, this guarantees that activeW and activeH are above zero for the
    // divisions further down.
    if (!RectContains(0, 0, availW, availH, px, py) ||
        !RectContains(activeL, activeT, activeW, activeH, px, py)) {
        return false;
    }

    CHidEventHandler& handler = m_HidEventHandler;
    if (TabletWorkMode == 0) {
        // In relative mode this point is a virtual pen position that is moved by differences. If
        // it is at 100 and the pen goes from 50 to 60 with MouseRate 2, it moves to 120. The very
        // first sample sets it outright.
        CHidEventHandler::MouseModePoint& p = handler.m_MouseModePoint;
        if (m_LastEvent.Proximity == kNoEventYet) {
            p.x = x;
            p.y = y;
        } else if (event.Proximity == 1 && m_LastEvent.Proximity != 1) {
            // The pen has just come into range: it re-anchors, the cursor stays.
        } else {
            auto step = [](std::uint32_t at, std::uint32_t now, std::uint32_t last,
                           std::uint8_t rate, std::int32_t limit) {
                // Computed in signed 64-bit arithmetic, because moving left or up gives a negative
                // difference that would wrap in the unsigned coordinates. The result is then held
                // between 0 and the surface size.
                std::int64_t v = static_cast<std::int64_t>(static_cast<std::int32_t>(at)) +
                                 (static_cast<std::int64_t>(now) - last) * rate;
                if (v < 0)
                    v = 0;
                if (v > limit)
                    v = limit;
                return static_cast<std::uint32_t>(v);
            };
            p.x = step(p.x, x, m_LastEvent.X, MouseRate, Width);
            p.y = step(p.y, y, m_LastEvent.Y, MouseRate, Height);
        }
        x = p.x;
        y = p.y;
    }

    // Both coordinates are at most the surface size here, so the unsigned subtraction cannot wrap.
    // With Width 1000, x = 200 becomes 800.
    if (TabletWorkOrientation == 180) {
        x = static_cast<std::uint32_t>(Width) - x;
        y = static_cast<std::uint32_t>(Height) - y;
    }
    // Calibration works along the surface's own axes, so it has to precede the rotation, which may
    // exchange them.
    TabletMonitorCalibratePoint(x, y);
    TabletMonitorCoordinateRotate(x, y);
    ConvertPenPressure(event);

    // The edges are widened to 64 bits so that R - L and B - T cannot overflow. Fine mode swaps in
    // its small square as the target, so the whole work area then covers just that square.
    std::int64_t L = MonitorLeft, T = MonitorTop, R = MonitorRight, B = MonitorBottom;
    if (m_Center.m_bRunningFineMode == 1) {
        const RECT& fine = m_Center.m_FineModeRect;
        L = fine.left;
        T = fine.top;
        R = fine.right;
        B = fine.bottom;
    }
    const float fx = static_cast<float>(x) - WorkAreaLeft;
    const float fy = static_cast<float>(y) - WorkAreaTop;
    const float spanX = static_cast<float>(R - L) * fx;
    const float spanY = static_cast<float>(B - T) * fy;
    // With a target from 0 to 1920 and a work area 10000 wide, fx = 2500 gives 1920 · 2500 / 10000
    // = 480, to which the left edge is added.
    point.x = TruncClamp<std::int16_t>(static_cast<double>(L) + spanX / activeW);
    point.y = TruncClamp<std::int16_t>(static_cast<double>(T) + spanY / activeH);

    pf::TabletPointData& record = handler.m_TabletPoint;
    // The record stretches the work area over the full surface range: with Width 10000 and a work
    // area from 1000 to 5000, x = 2000 gives 1000 · 10000 / 4000 = 2500.
    record.x = TruncClamp<std::int32_t>((fx * static_cast<float>(Width)) / activeW);
    record.y = TruncClamp<std::int32_t>((fy * static_cast<float>(Height)) / activeH);
    record.buttons = event.Buttons;
    // The already shaped pressure is scaled to 16 bits: 4096 out of 8192 becomes 32767. The
    // product is formed in 64 bits to avoid overflow.
    record.pressure = static_cast<std::uint16_t>(
        Pressure > 0 ? std::min<std::int64_t>(
                           static_cast<std::int64_t>(event.Pressure) * 65535 / Pressure, 65535)
                     : 0);
    record.tilt.x = 0;
    record.tilt.y = 0;
    return true;
}

// Leaves the point as it is; CTabletMonitor has the version that corrects it.
void CTablet::TabletMonitorCalibratePoint(std::uint32_t& /*x*/, std::uint32_t& /*y*/) {}

// Positions become fractions of the surface, so that exchanging the axes also rescales them. At 90
// degrees on a 1000 by 400 surface, (500, 100) gives u = 0.5 and v = 0.25, hence (750, 200).
// Angles other than the three listed leave the point unchanged.
void CTablet::TabletMonitorCoordinateRotate(std::uint32_t& x, std::uint32_t& y) {
    if (m_DisplayRotation == 0.0f || Width <= 0 || Height <= 0) {
        return;
    }
    const float u = static_cast<float>(static_cast<double>(x) / Width);
    const float v = static_cast<float>(static_cast<double>(y) / Height);
    const float W = static_cast<float>(Width);
    const float H = static_cast<float>(Height);
    if (m_DisplayRotation == 90.0f) {
        x = TruncClamp<std::uint32_t>((1 - v) * W);
        y = TruncClamp<std::uint32_t>(u * H);
    } else if (m_DisplayRotation == 180.0f) {
        x = TruncClamp<std::uint32_t>((1 - u) * W);
        y = TruncClamp<std::uint32_t>((1 - v) * H);
    } else if (m_DisplayRotation == 270.0f) {
        x = TruncClamp<std::uint32_t>(v * W);
        y = TruncClamp<std::uint32_t>((1 - u) * H);
    }
}

// ---- Display inventory -----------------------------------------------------------------

namespace {

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
};

Rect BoundsOf(const pf::Display& d) {
    return Rect{d.bounds.x, d.bounds.y, d.bounds.width, d.bounds.height};
}

// The far edges build on the truncated near ones, which preserves the size: x = -0.5 with w = 100
// gives 0 and 100, whereas truncating 99.5 would lose a unit.
void StoreEdges(CTablet& t, const Rect& r) {
    t.MonitorLeft = TruncClamp<std::int32_t>(r.x);
    t.MonitorTop = TruncClamp<std::int32_t>(r.y);
    t.MonitorRight = TruncClamp<std::int32_t>(r.w + t.MonitorLeft);
    t.MonitorBottom = TruncClamp<std::int32_t>(r.h + t.MonitorTop);
}

}  // namespace

// MonitorId 0 targets the union of all displays, 1 a free rectangle kept in the monitor edges, and
// any other value the first display with that model number. If the choice yields nothing usable,
// MonitorId falls back to 0 and the union is used.
void CTablet::GetDisplayInfo() {
    const CHidEventSystem& system = m_Center.HidSystem();
    // The union starts from the empty rectangle at the origin, so it always holds (0, 0).
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (std::uint32_t i = 0; i < system.m_DisplayCount; ++i) {
        const Rect b = BoundsOf(system.m_ActiveDisplays[i]);
        // Displays at (0, 0) sized 1920 by 1080 and at (-1280, 0) sized 1280 by 1024 give a union
        // starting at (-1280, 0), 3200 wide and 1080 high.
        minX = std::min(minX, b.x);
        minY = std::min(minY, b.y);
        maxX = std::max(maxX, b.x + b.w);
        maxY = std::max(maxY, b.y + b.h);
    }
    const Rect all{minX, minY, maxX - minX, maxY - minY};

    Rect r;
    bool matched = false;
    if (MonitorId == 0) {
        r = all;
        matched = true;
    } else if (MonitorId == 1) {
        // The inner minimum and maximum put swapped edges in order before they are clipped to the
        // union. A rectangle entirely outside leaves r empty, which the check after the branches
        // turns into the whole union.
        const double l = std::max<double>(all.x, std::min(MonitorLeft, MonitorRight));
        const double t = std::max<double>(all.y, std::min(MonitorTop, MonitorBottom));
        const double rr = std::min<double>(all.x + all.w, std::max(MonitorLeft, MonitorRight));
        const double b = std::min<double>(all.y + all.h, std::max(MonitorTop, MonitorBottom));
        if (rr > l && b > t) {
            r = Rect{l, t, rr - l, b - t};
        }
        matched = true;
    } else {
        for (std::uint32_t i = 0; i < system.m_DisplayCount; ++i) {
            const pf::Display& d = system.m_ActiveDisplays[i];
            if (d.modelNumber == MonitorId) {
                r = BoundsOf(d);
                m_DisplayRotation = static_cast<float>(d.rotation);
                matched = true;
                break;
            }
        }
    }
    if (!matched || r.w == 0 || r.h == 0) {
        MonitorId = 0;
        r = all;
    }
    StoreEdges(*this, r);
}

CTabletMonitor::CTabletMonitor(CTabletCenter& center, DeviceHandle handle)
    : CTablet(center, handle) {
    // Makes TabletPointMapToScreen accept the whole surface instead of the stored work area.
    DeviceType = 1;
}

// The display is chosen in this order: the one named by MonitorId, the tablet's own panel, the
// main display, the first in the list. MonitorId is rewritten only when neither of the first two
// is found, and becomes 0 when there are no displays.
void CTabletMonitor::GetDisplayInfo() {
    const CHidEventSystem& system = Center().HidSystem();
    const pf::Display* chosen = nullptr;
    if (system.m_DisplayCount > 0) {
        const pf::Display* target = nullptr;
        const pf::Display* own = nullptr;
        // The scan does not stop at a match, because target and own may be different displays and
        // either may come later.
        for (std::uint32_t i = 0; i < system.m_DisplayCount; ++i) {
            const pf::Display& d = system.m_ActiveDisplays[i];
            if (d.modelNumber == MonitorId) {
                target = &d;
            }
            if (d.modelNumber == TabletMonitorModeNumber) {
                own = &d;
            } else if (idProduct == 0x004D && d.modelNumber == 0x1601) {
                // This model's panel reports a fixed model number of its own.
                TabletMonitorModeNumber = 0x1601;
                own = &d;
            }
        }
        chosen = target ? target : own;
    }
    if (!chosen) {
        const std::uint32_t mainId = system.MainDisplayId();
        for (std::uint32_t i = 0; i < system.m_DisplayCount; ++i) {
            if (system.m_ActiveDisplays[i].id == mainId) {
                chosen = &system.m_ActiveDisplays[i];
                break;
            }
        }
        if (!chosen && system.m_DisplayCount > 0) {
            chosen = &system.m_ActiveDisplays[0];
        }
        MonitorId = chosen ? chosen->modelNumber : 0;
    }
    // Without a display this stays empty and all four monitor edges become 0.
    Rect r;
    if (chosen) {
        r = BoundsOf(*chosen);
        m_DisplayRotation = static_cast<float>(chosen->rotation);
    }
    StoreEdges(*this, r);
    WorkAreaLeft = 0.0f;
    WorkAreaTop = 0.0f;
    WorkAreaRight = static_cast<float>(Width);
    WorkAreaBottom = static_cast<float>(Height);
}

// ---- Calibration and capture -----------------------------------------------------------

void CTabletMonitor::TabletMonitorCalibratePoint(std::uint32_t& x, std::uint32_t& y) {
    // During calibration points pass uncorrected, so that new measurements are not distorted by
    // the old coefficients.
    if (bCalibrated == 0 || m_bCalibrating == 1) {
        return;
    }
    auto usable = [](float k) { return std::isfinite(k) && k != 0.0f; };
    if (!usable(kX) || !usable(kY) || !std::isfinite(kcLX) || !std::isfinite(kcLY)) {
        return;  // a broken coefficient set corrects nothing
    }
    const float cx = static_cast<float>(Width * 0.5);
    const float cy = static_cast<float>(Height * 0.5);
    // The distance from the centre is divided by k and added to the centre scaled by kc. With a
    // centre of 500, v = 700, k = 1.25 and kc = 1, the distance 200 becomes 160 and the result is
    // 660. Each step truncates to an integer, and a negative result becomes 0 because coordinates
    // are unsigned.
    auto correct = [](std::uint32_t v, float centre, float k, float kc) {
        std::int32_t d = TruncClamp<std::int32_t>(static_cast<float>(v) - centre);
        d = TruncClamp<std::int32_t>(static_cast<float>(d) / k);
        std::int32_t out = TruncClamp<std::int32_t>(static_cast<float>(d) + centre * kc);
        return static_cast<std::uint32_t>(out < 0 ? 0 : out);
    };
    x = correct(x, cx, kX, kcLX);
    y = correct(y, cy, kY, kcLY);
}

void CTablet::StartMonitorCalibration() {
    m_bCalibrating = 1;
}

// Always leaves calibration mode, but takes over coefficients only from a record marked as
// calibrated; with null or an unmarked record the earlier ones stay in force.
void CTablet::EndMonitorCalibration(const USERSETTINGCALIBRATIONINFO* info) {
    m_bCalibrating = 0;
    if (info && info->bCalibrated != 0) {
        bCalibrated = 1;
        kX = info->kX;
        kY = info->kY;
        kcLX = info->kcLX;
        kcLY = info->kcLY;
    }
}

// From here on both report decoders divert pen samples to CaptureWorkAreaPoint until
// GetUserSettingWorkAreaPoint is called.
void CTablet::SetUserSettingWorkAreaPoint() {
    m_bWorkAreaCapture = 1;
}

// Ends the capture and resets the count, so that the next capture begins with the first corner
// again. The stored coordinates themselves are not cleared.
void CTablet::GetUserSettingWorkAreaPoint(WORKAREA_POINT* point) {
    m_bWorkAreaCapture = 0;
    m_WorkAreaCaptureCount = 0;
    point->TopLeft.x = TruncClamp<std::uint16_t>(m_WorkAreaPoints[0]);
    point->TopLeft.y = TruncClamp<std::uint16_t>(m_WorkAreaPoints[1]);
    point->BottomRight.x = TruncClamp<std::uint16_t>(m_WorkAreaPoints[2]);
    point->BottomRight.y = TruncClamp<std::uint16_t>(m_WorkAreaPoints[3]);
}

}  // namespace ink::host
