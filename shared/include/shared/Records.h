// Settings and identity records exchanged byte for byte between InkHost and InkPrefs.
//
// Every record has the natural alignment of a 64-bit little-endian machine. The sizes and
// offsets below are the wire format: both programs copy the raw bytes, so they are checked
// at compile time. Strings are NUL-terminated byte strings in fixed arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ink {

static_assert(sizeof(void*) == 8, "the wire records assume a 64-bit machine");

// Device handle as it travels in every record. Values of 16 or less, compared as signed
// numbers, are read as an index into the list of connected tablets.
using DeviceHandle = std::uint64_t;

struct MSG_HEADER {
    std::uint16_t Length;   // payload bytes that accompany the message
    std::uint16_t Command;  // command code
};

struct DEVICE_PTR {
    DeviceHandle DevicePtr;
};

struct RECT {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// Tablet units; two unsigned 16-bit values.
struct POINT {
    std::uint16_t x;
    std::uint16_t y;
};

struct USBOEMINFO {
    DeviceHandle DevicePtr;
    std::uint16_t idVendor;
    std::uint16_t idProduct;
    char ProductName[100];  // UTF-8, NUL-terminated, zero-filled
};

struct HARDWAREINFO {
    DeviceHandle DevicePtr;
    std::uint8_t PenButtons;
    std::uint32_t Width;   // largest X in tablet units
    std::uint32_t Height;  // largest Y in tablet units
    std::uint16_t Pressure;
    std::uint16_t LineScanSpeed;
    std::uint8_t HotKeyCount;
    std::uint8_t SoftKeyCount;
    std::uint8_t DialCount;
    std::uint8_t TouchpadCount;
    std::uint16_t DeviceType;  // 1 = pen display, 0 = tablet
    std::uint32_t FirmwareVersion;
};

struct USERSETTINGPENINFO {
    DeviceHandle DevicePtr;
    float PLeft;
    float PMiddleX;
    float PMiddleY;
    float PRight;
};

struct USERSETTINGWORKAREAINFO {
    DeviceHandle DevicePtr;
    std::uint32_t WorkAreaLeft;
    std::uint32_t WorkAreaTop;
    std::uint32_t WorkAreaRight;
    std::uint32_t WorkAreaBottom;
    std::uint16_t TabletWorkOrientation;  // degrees: 0 or 180
    std::uint8_t TabletWorkMode;          // 1 = pen (absolute), 0 = mouse (relative)
    std::uint8_t MouseRate;               // 1 … 10
};

struct USERSETTINGSCREENMAPINFO {
    DeviceHandle DevicePtr;
    std::uint32_t MonitorId;  // 0 = all displays, 1 = a portion, else a display model number
    std::int32_t MonitorLeft;
    std::int32_t MonitorTop;
    std::int32_t MonitorRight;
    std::int32_t MonitorBottom;
    std::uint32_t TabletMonitorModeNumber;
};

struct USERSETTINGCALIBRATIONINFO {
    DeviceHandle DevicePtr;
    std::uint8_t bCalibrated;
    float kX;
    float kY;
    float kcLX;
    float kcLY;
};

struct WORKAREA_POINT {
    DeviceHandle DevicePtr;
    POINT TopLeft;
    POINT BottomRight;
};

struct APP_ENTRY {
    char AppName[100];
    char AppPath[260];
};

struct USERSETTINGAPPLIST {
    DeviceHandle DevicePtr;
    std::int32_t AppCount;
    APP_ENTRY AppEntry[1];  // AppCount entries follow in the payload
};

struct HOTCELL_STRUCT {
    std::int32_t ButtonFunction;
    char KeyStroke[100];
    char AppPath[260];
};

struct TOUCH_GESTURE {
    char Name[100];
    HOTCELL_STRUCT HotCell;
};

// Control lists: DevicePtr, AppIndex, Count, then Count elements.
struct USERSETTINGPENBUTTTON {
    DeviceHandle DevicePtr;
    std::int32_t AppIndex;
    std::int32_t Count;
    HOTCELL_STRUCT PenButton[1];
};

struct USERSETTINGHOTKEY {
    DeviceHandle DevicePtr;
    std::int32_t AppIndex;
    std::int32_t Count;
    HOTCELL_STRUCT HotKey[1];
};

struct USERSETTINGSOFTKEY {
    DeviceHandle DevicePtr;
    std::int32_t AppIndex;
    std::int32_t Count;
    HOTCELL_STRUCT SoftKey[1];
};

// One element per dial: its four functions in order.
struct DIAL_ELEMENT {
    HOTCELL_STRUCT Function[4];
};

struct USERSETTINGDIAL {
    DeviceHandle DevicePtr;
    std::int32_t AppIndex;
    std::int32_t Count;
    DIAL_ELEMENT Dial[1];
};

struct USERSETTINGTOUCH {
    DeviceHandle DevicePtr;
    std::int32_t AppIndex;
    std::int32_t Count;
    TOUCH_GESTURE Gesture[1];
};

struct DEFAULTSETTINGSTRUCT {
    DeviceHandle DevicePtr;
    std::int32_t AppIndex;
    std::int32_t Index;  // -1 restores every element
};

// Reply of the display query: a count, then one RECT per active display.
constexpr int kMaxDisplays = 10;
struct DISPLAYDEVICEINFO {
    std::int32_t Count;
    RECT Display[kMaxDisplays];
};

// ---- Payload limit and the element limits it implies --------------------------------

// The service's control receive buffer; no request or reply payload is larger.
constexpr std::size_t kMaxPayload = 6144;

constexpr std::size_t kAppListHeader = 16;
constexpr std::size_t kHotCellListHeader = 20;  // 16 bytes of header, 4 bytes of end padding
constexpr std::size_t kDialListHeader = 16;
constexpr std::size_t kTouchListHeader = 16;

constexpr std::size_t AppListSize(std::size_t n) {
    return sizeof(APP_ENTRY) * n + kAppListHeader;
}
constexpr std::size_t HotCellListSize(std::size_t n) {
    return sizeof(HOTCELL_STRUCT) * n + kHotCellListHeader;
}
constexpr std::size_t DialListSize(std::size_t n) {
    return sizeof(DIAL_ELEMENT) * n + kDialListHeader;
}
constexpr std::size_t TouchListSize(std::size_t n) {
    return sizeof(TOUCH_GESTURE) * n + kTouchListHeader;
}
constexpr std::size_t DisplayInfoSize(std::size_t n) {
    return 4 + sizeof(RECT) * n;
}

// Largest element count whose record fits in one payload.
constexpr std::size_t MaxElements(std::size_t elementSize, std::size_t header) {
    return (kMaxPayload - header) / elementSize;
}
constexpr std::size_t kMaxAppEntries = MaxElements(sizeof(APP_ENTRY), kAppListHeader);
constexpr std::size_t kMaxHotCells = MaxElements(sizeof(HOTCELL_STRUCT), kHotCellListHeader);
constexpr std::size_t kMaxDials = MaxElements(sizeof(DIAL_ELEMENT), kDialListHeader);
constexpr std::size_t kMaxGestures = MaxElements(sizeof(TOUCH_GESTURE), kTouchListHeader);

static_assert(kMaxAppEntries == 17);
static_assert(kMaxHotCells == 16);
static_assert(kMaxDials == 4);
static_assert(kMaxGestures == 13);

// A zero-filled record, as every sender builds them.
template <typename T>
T ZeroRecord() {
    static_assert(std::is_trivially_copyable_v<T>);
    T record;
    std::memset(&record, 0, sizeof(T));
    return record;
}

// Copies a string into a fixed field: NUL-terminated, the rest zero-filled, cut to fit.
template <std::size_t N>
void CopyFixedString(char (&field)[N], const char* text, std::size_t length) {
    std::memset(field, 0, N);
    if (length > N - 1) {
        length = N - 1;
    }
    if (length > 0) {
        std::memcpy(field, text, length);
    }
}

// Length of a fixed string field: stops at the first NUL or at the end of the field.
template <std::size_t N>
std::size_t FixedStringLength(const char (&field)[N]) {
    const void* end = std::memchr(field, 0, N);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : N;
}

// ---- Compile-time layout checks ----------------------------------------------------------

#define INK_CHECK_FIELD(T, F, OFF) static_assert(offsetof(T, F) == (OFF), #T "." #F)

static_assert(sizeof(MSG_HEADER) == 4);
INK_CHECK_FIELD(MSG_HEADER, Command, 2);
static_assert(sizeof(DEVICE_PTR) == 8);
static_assert(sizeof(RECT) == 16);
static_assert(sizeof(POINT) == 4);

static_assert(sizeof(USBOEMINFO) == 112);
INK_CHECK_FIELD(USBOEMINFO, idVendor, 8);
INK_CHECK_FIELD(USBOEMINFO, idProduct, 10);
INK_CHECK_FIELD(USBOEMINFO, ProductName, 12);

static_assert(sizeof(HARDWAREINFO) == 40);
INK_CHECK_FIELD(HARDWAREINFO, PenButtons, 8);
INK_CHECK_FIELD(HARDWAREINFO, Width, 12);
INK_CHECK_FIELD(HARDWAREINFO, Height, 16);
INK_CHECK_FIELD(HARDWAREINFO, Pressure, 20);
INK_CHECK_FIELD(HARDWAREINFO, LineScanSpeed, 22);
INK_CHECK_FIELD(HARDWAREINFO, HotKeyCount, 24);
INK_CHECK_FIELD(HARDWAREINFO, SoftKeyCount, 25);
INK_CHECK_FIELD(HARDWAREINFO, DialCount, 26);
INK_CHECK_FIELD(HARDWAREINFO, TouchpadCount, 27);
INK_CHECK_FIELD(HARDWAREINFO, DeviceType, 28);
INK_CHECK_FIELD(HARDWAREINFO, FirmwareVersion, 32);

static_assert(sizeof(USERSETTINGPENINFO) == 24);
INK_CHECK_FIELD(USERSETTINGPENINFO, PLeft, 8);
INK_CHECK_FIELD(USERSETTINGPENINFO, PMiddleX, 12);
INK_CHECK_FIELD(USERSETTINGPENINFO, PMiddleY, 16);
INK_CHECK_FIELD(USERSETTINGPENINFO, PRight, 20);

static_assert(sizeof(USERSETTINGWORKAREAINFO) == 32);
INK_CHECK_FIELD(USERSETTINGWORKAREAINFO, WorkAreaLeft, 8);
INK_CHECK_FIELD(USERSETTINGWORKAREAINFO, WorkAreaTop, 12);
INK_CHECK_FIELD(USERSETTINGWORKAREAINFO, WorkAreaRight, 16);
INK_CHECK_FIELD(USERSETTINGWORKAREAINFO, WorkAreaBottom, 20);
INK_CHECK_FIELD(USERSETTINGWORKAREAINFO, TabletWorkOrientation, 24);
INK_CHECK_FIELD(USERSETTINGWORKAREAINFO, TabletWorkMode, 26);
INK_CHECK_FIELD(USERSETTINGWORKAREAINFO, MouseRate, 27);

static_assert(sizeof(USERSETTINGSCREENMAPINFO) == 32);
INK_CHECK_FIELD(USERSETTINGSCREENMAPINFO, MonitorId, 8);
INK_CHECK_FIELD(USERSETTINGSCREENMAPINFO, MonitorLeft, 12);
INK_CHECK_FIELD(USERSETTINGSCREENMAPINFO, MonitorTop, 16);
INK_CHECK_FIELD(USERSETTINGSCREENMAPINFO, MonitorRight, 20);
INK_CHECK_FIELD(USERSETTINGSCREENMAPINFO, MonitorBottom, 24);
INK_CHECK_FIELD(USERSETTINGSCREENMAPINFO, TabletMonitorModeNumber, 28);

static_assert(sizeof(USERSETTINGCALIBRATIONINFO) == 32);
INK_CHECK_FIELD(USERSETTINGCALIBRATIONINFO, bCalibrated, 8);
INK_CHECK_FIELD(USERSETTINGCALIBRATIONINFO, kX, 12);
INK_CHECK_FIELD(USERSETTINGCALIBRATIONINFO, kY, 16);
INK_CHECK_FIELD(USERSETTINGCALIBRATIONINFO, kcLX, 20);
INK_CHECK_FIELD(USERSETTINGCALIBRATIONINFO, kcLY, 24);

static_assert(sizeof(WORKAREA_POINT) == 16);
INK_CHECK_FIELD(WORKAREA_POINT, TopLeft, 8);
INK_CHECK_FIELD(WORKAREA_POINT, BottomRight, 12);

static_assert(sizeof(APP_ENTRY) == 360);
INK_CHECK_FIELD(APP_ENTRY, AppPath, 100);
static_assert(sizeof(USERSETTINGAPPLIST) == 376);
INK_CHECK_FIELD(USERSETTINGAPPLIST, AppCount, 8);
INK_CHECK_FIELD(USERSETTINGAPPLIST, AppEntry, 12);

static_assert(sizeof(HOTCELL_STRUCT) == 364);
static_assert(alignof(HOTCELL_STRUCT) == 4);
INK_CHECK_FIELD(HOTCELL_STRUCT, KeyStroke, 4);
INK_CHECK_FIELD(HOTCELL_STRUCT, AppPath, 104);
static_assert(sizeof(TOUCH_GESTURE) == 464);
INK_CHECK_FIELD(TOUCH_GESTURE, HotCell, 100);
static_assert(sizeof(DIAL_ELEMENT) == 1456);

static_assert(sizeof(USERSETTINGPENBUTTTON) == 384);
static_assert(sizeof(USERSETTINGHOTKEY) == 384);
static_assert(sizeof(USERSETTINGSOFTKEY) == 384);
static_assert(sizeof(USERSETTINGDIAL) == 1472);
static_assert(sizeof(USERSETTINGTOUCH) == 480);
INK_CHECK_FIELD(USERSETTINGPENBUTTTON, AppIndex, 8);
INK_CHECK_FIELD(USERSETTINGPENBUTTTON, Count, 12);
INK_CHECK_FIELD(USERSETTINGPENBUTTTON, PenButton, 16);
INK_CHECK_FIELD(USERSETTINGHOTKEY, HotKey, 16);
INK_CHECK_FIELD(USERSETTINGSOFTKEY, SoftKey, 16);
INK_CHECK_FIELD(USERSETTINGDIAL, Dial, 16);
INK_CHECK_FIELD(USERSETTINGTOUCH, Gesture, 16);

static_assert(sizeof(DEFAULTSETTINGSTRUCT) == 16);
INK_CHECK_FIELD(DEFAULTSETTINGSTRUCT, AppIndex, 8);
INK_CHECK_FIELD(DEFAULTSETTINGSTRUCT, Index, 12);

// Declared one-element sizes match the size-for-N formulas (padding included).
static_assert(HotCellListSize(0) == 20 && DialListSize(0) == 16 && TouchListSize(0) == 16);
static_assert(AppListSize(0) == 16);
static_assert(HotCellListSize(1) <= sizeof(USERSETTINGHOTKEY));
static_assert(DialListSize(1) == sizeof(USERSETTINGDIAL));
static_assert(TouchListSize(1) == sizeof(USERSETTINGTOUCH));

#undef INK_CHECK_FIELD

}  // namespace ink
