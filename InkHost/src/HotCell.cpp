/*
 * Carries out the function assigned to a tablet button, dial or gesture. A cell stores a function
 * number with its key stroke, program path and gesture name, and converts these to and from
 * fixed-size records. PlayAction picks a group by function number, and the group's method then
 * posts mouse or key events, changes a driver setting or opens a program. For buttons a nonzero
 * flag means press and zero means release, while for dial functions it gives the direction.
 * Platform services are reached through the owner tablet's center, and a missing owner or service
 * makes the action do nothing.
 */
#include "inkhost/HotCell.h"

#include <cstdio>
#include <cstring>

#include "inkhost/Keystroke.h"
#include "inkhost/StringTable.h"
#include "inkhost/Tablet.h"
#include "inkhost/TabletCenter.h"

namespace ink::host {

namespace pf = ink::platform;

namespace {

constexpr const char* kDefaultRoot = "/opt/inkdriver";
// The settings GUI program under the installation root.
constexpr const char* kSettingsProgram = "/Library/PreferencePanes/InkPrefs.prefPane/InkPrefs";

// One wheel action scrolls this many lines.
constexpr std::int32_t kScrollLines = 10;

constexpr std::uint8_t kPointerPen = 1;
constexpr std::uint8_t kPointerEraser = 3;
// Must equal the index that GetCurrentAppIndex returns for this program.
constexpr std::uint8_t kAppKrita = 1;

}  // namespace

CHotCell::CHotCell(CTablet* owner) : m_pOwnerTablet(owner) {}

// Returns null for a cell without an owner, so callers check the result before they use it.
CTabletCenter* CHotCell::Center() const {
    return m_pOwnerTablet ? &m_pOwnerTablet->Center() : nullptr;
}

// ---- Record forms ----------------------------------------------------------------------

void CHotCell::GetHotcellStruct(HOTCELL_STRUCT* record) const {
    *record = ZeroRecord<HOTCELL_STRUCT>();
    record->ButtonFunction = m_nFunction;
    // The copy size comes from the destination here and in the setter, so the member and record
    // arrays must have equal lengths.
    std::memcpy(record->KeyStroke, m_szKeyStroke, sizeof record->KeyStroke);
    std::memcpy(record->AppPath, m_szAppPath, sizeof record->AppPath);
}

void CHotCell::SetHotcellStruct(const HOTCELL_STRUCT* record) {
    // The cell keeps only the low 16 bits of the record's function number.
    m_nFunction = static_cast<std::uint16_t>(record->ButtonFunction);
    // Copied as raw bytes without adding a terminator, which is why the keyboard parsers are given
    // the array size along with the text.
    std::memcpy(m_szKeyStroke, record->KeyStroke, sizeof m_szKeyStroke);
    // The whole path, always terminated: a record without a NUL loses its last byte.
    CopyFixedString(m_szAppPath, record->AppPath, FixedStringLength(record->AppPath));
}

void CHotCell::GetTouchGesture(TOUCH_GESTURE* gesture) const {
    std::memset(gesture->Name, 0, sizeof gesture->Name);
    GetHotcellStruct(&gesture->HotCell);
    std::memcpy(gesture->Name, m_szGestureName, sizeof gesture->Name);
}

void CHotCell::SetTouchGesture(const TOUCH_GESTURE* gesture) {
    SetHotcellStruct(&gesture->HotCell);
    std::memcpy(m_szGestureName, gesture->Name, sizeof m_szGestureName);
}

// ---- Routing ---------------------------------------------------------------------------

void CHotCell::PlayAction(std::uint8_t flag) {
    const std::uint16_t f = m_nFunction;
    // The ranges are tested before the single constants, so a number from 1 to 39 is routed by
    // range alone. A new function there also needs a case in the method it lands in; without one
    // it is ignored silently, since only numbers outside all branches print the message.
    if (f >= 1 && f <= 6) {
        PlayMouseAction(flag);
    } else if (f >= 7 && f <= 19) {
        PlayKeyboardAction(flag);
    } else if (f >= 20 && f <= 29) {
        PlayTabletAction(flag);
    } else if (f >= 30 && f <= 39) {
        PlayKeyboardAction(flag);
    } else if (f == kFnRun) {
        PlayRunexAction(flag);
    } else if (f == kFnDialKeyboard) {
        PlayKeyboardAction(flag);
    } else if (f == kFnDialWheel) {
        PlayMouseAction(flag);
    } else if (f == kFnDialZoom || f == kFnDialBrushZoom) {
        PlayKeyboardAction(flag);
    } else if (f == kFnSettingsPane) {
        OpenDriverSettingPanel();
    } else if (f == kFnNoAction) {
        // assigned to do nothing
    } else {
        std::printf("unknown function %d\n", static_cast<int>(f));
    }
}

// ---- Mouse -----------------------------------------------------------------------------

void CHotCell::PlayMouseAction(std::uint8_t flag) {
    if (!m_pOwnerTablet) {
        return;
    }
    // This is the owner tablet's own handler, so a button click goes out at that handler's last
    // screen point and with its tablet point.
    CHidEventHandler& poster = m_pOwnerTablet->m_HidEventHandler;
    const bool press = flag != 0;
    switch (m_nFunction) {
        case kFnLeftClick:
            press ? poster.PostTabletBtnDown(pf::kEventLeftMouseDown)
                  : poster.PostTabletBtnUp(pf::kEventLeftMouseUp);
            break;
        case kFnRightClick:
            press ? poster.PostTabletBtnDown(pf::kEventRightMouseDown)
                  : poster.PostTabletBtnUp(pf::kEventRightMouseUp);
            break;
        case kFnMiddleClick:
            press ? poster.PostTabletBtnDown(pf::kEventOtherMouseDown)
                  : poster.PostTabletBtnUp(pf::kEventOtherMouseUp);
            break;
        case kFnDoubleClick:
            // One click per call: a press and its release make the double click.
            poster.PostTabletBtnDown(pf::kEventLeftMouseDown);
            poster.PostTabletBtnUp(pf::kEventLeftMouseUp);
            break;
        case kFnWheelForward:
            PlayMouseScrollWhellEvent(true);
            break;
        case kFnWheelBackward:
            PlayMouseScrollWhellEvent(false);
            break;
        // The flag is the turning direction here: nonzero scrolls by 10 lines, zero by -10.
        case kFnDialWheel:
            PlayMouseScrollWhellEvent(press);
            break;
        default:
            break;
    }
}

void CHotCell::PlayMouseScrollWhellEvent(bool up) {
    CTabletCenter* center = Center();
    if (center && center->Platform().events) {
        center->Platform().events->PostScroll(up ? kScrollLines : -kScrollLines);
    }
}

// ---- Keyboard --------------------------------------------------------------------------

void CHotCell::PostModifierVirtualKeyEvent(std::uint16_t virtualKey, std::uint8_t mask,
                                           std::uint8_t down) {
    CTabletCenter* center = Center();
    if (center && center->Platform().events) {
        // The qualified name is needed: the member of the same name hides the free function, and
        // an unqualified call would find only the member.
        ink::host::PostModifierVirtualKeyEvent(*center->Platform().events, virtualKey, mask, down);
    }
}

void CHotCell::ParseKeyboard(const char* text, std::size_t length, std::uint8_t flag) {
    CTabletCenter* center = Center();
    if (center && center->Platform().events) {
        ink::host::ParseKeyboard(*center->Platform().events, text, length, flag);
    }
}

void CHotCell::ParseDialKeyboard(const char* text, std::size_t length, std::uint8_t flag) {
    CTabletCenter* center = Center();
    if (center && center->Platform().events) {
        ink::host::ParseDialKeyboard(*center->Platform().events, text, length, flag);
    }
}

// Takes only the virtual key from the scan and drops the modifiers it reports. The mask passed in
// decides alone, so a caller that needs the character's own modifiers must add them.
void CHotCell::PostKey(char character, std::uint8_t mask, std::uint8_t down) {
    PostModifierVirtualKeyEvent(VkKeyScan(character).virtualKey, mask, down);
}

// Sends press and release in one call, for actions that have no later release event to end the
// key.
void CHotCell::TapKey(char character, std::uint8_t mask) {
    PostKey(character, mask, 1);
    PostKey(character, mask, 0);
}

void CHotCell::PlayKeyboardAction(std::uint8_t flag) {
    // Reduces any nonzero flag to 1 for the key events; the two parsers still receive the flag as
    // it came.
    const std::uint8_t down = flag != 0 ? 1 : 0;
    switch (m_nFunction) {
        case kFnKeyboard:
            ParseKeyboard(m_szKeyStroke, sizeof m_szKeyStroke, flag);
            break;
        case kFnUndo:
            // Shortcuts like this one post a key-down on press and a key-up on release, so the key
            // stays held as long as the button does.
            PostKey('z', kModCommand, down);
            break;
        case kFnRedo:
        case kFnForward:
            PostKey('z', kModCommand | kModShift, down);
            break;
        case kFnBack:
            PostKey('z', kModCommand | kModOption, down);
            break;
        case kFnZoomIn:
            PostKey('+', kModCommand, down);
            break;
        case kFnZoomOut:
            PostKey('-', kModCommand, down);
            break;
        case kFnDialKeyboard:
            ParseDialKeyboard(m_szKeyStroke, sizeof m_szKeyStroke, flag);
            break;
        case kFnDialZoom:
            // A dial step has a direction but no release, so it taps the whole key: flag 1 gives
            // Command and '+', flag 0 gives Command and '-'.
            TapKey(down ? '+' : '-', kModCommand);
            break;
        case kFnDialBrushZoom:
            TapKey(down ? ']' : '[', 0);
            break;
        default:
            break;  // 10 … 19 and 34 … 39 are reserved: nothing
    }
}

// ---- Driver functions ------------------------------------------------------------------

void CHotCell::ShowText(const char* key) const {
    if (CTabletCenter* center = Center()) {
        center->ShowInfo(ServiceString(center->Platform().strings.get(), key));
    }
}

void CHotCell::PlayTabletAction(std::uint8_t flag) {
    CTabletCenter* center = Center();
    // Acts on the press only; otherwise the release would trigger a switch a second time.
    if (flag == 0 || !center) {
        return;
    }
    switch (m_nFunction) {
        case kFnFineMode:
            ShowFineMode();
            // The toggle runs on the next loop turn: this still sees the old state, so the
            // text shows on the press that ends fine mode.
            if (center->m_bRunningFineMode) {
                ShowText("finemode");
            }
            break;
        case kFnModeSwitch: {
            CHidEventSystem& system = center->HidSystem();
            // Only requests the change through m_NextPointerType and leaves m_PointerType alone,
            // so a second press before the type has changed asks for the same tool again. Type 1
            // requests 3 and shows "erase", type 3 requests 1 and shows "pen", and any other type
            // requests nothing.
            if (system.m_PointerType == kPointerPen) {
                system.m_NextPointerType = kPointerEraser;
                ShowText("erase");
            } else if (system.m_PointerType == kPointerEraser) {
                system.m_NextPointerType = kPointerPen;
                ShowText("pen");
            }
            // That program switches its own tool on "e" as well.
            const pf::FrontApplication* front = center->Platform().frontApplication.get();
            // The call also refreshes the center's stored application index, not just the value
            // compared here.
            if (front && GetCurrentAppIndex(*front, center->m_CurrentAppIndex) == kAppKrita) {
                // PostKey ignores the scan's modifiers, so they are passed explicitly as the mask.
                TapKey('e', static_cast<std::uint8_t>(VkKeyScan('e').modifiers));
            }
            break;
        }
        case kFnDisplaySwitch:
            SwitchDisplayIndex();
            ShowText("displayswitch");
            break;
        case kFnDialSwitch:
            SwitchDialFunction();
            break;
        default:
            break;  // 24 … 29 are reserved: nothing
    }
}

// ---- Programs --------------------------------------------------------------------------

void CHotCell::PlayRunexAction(std::uint8_t flag) {
    CTabletCenter* center = Center();
    if (flag == 0 || !center || !center->Platform().launcher) {
        return;
    }
    // The length is measured within the fixed array and handed to the string, and an empty path
    // opens nothing.
    const std::size_t length = FixedStringLength(m_szAppPath);
    if (length == 0) {
        return;
    }
    // A path that does not exist or cannot be opened does nothing.
    center->Platform().launcher->OpenPath(std::string(m_szAppPath, length));
}

void CHotCell::OpenDriverSettingPanel() {
    CTabletCenter* center = Center();
    if (!center || !center->Platform().launcher) {
        return;
    }
    const pf::Platform& platform = center->Platform();
    // The default root serves both when there is no configuration and as the fallback for the ROOT
    // entry. With it, the program opened is
    // /opt/inkdriver/Library/PreferencePanes/InkPrefs.prefPane/InkPrefs.
    const std::string root =
        platform.config ? platform.config->Get("ROOT", kDefaultRoot) : kDefaultRoot;
    platform.launcher->OpenPath(root + kSettingsProgram);
}

// ---- Profiles --------------------------------------------------------------------------

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only A to Z, independent of the locale: 'K' is 75 - 65 + 97 = 107, 'k'. Other
        // bytes, including those of multibyte characters, must match exactly.
        auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Matches the whole name, so "KRITA" gives 1 but a name with a suffix gives 0. If the front
// application has no name, the result is 0 and currentAppIndex keeps its old value; an unlisted
// name does overwrite it with 0. Callers should therefore test the return value.
std::uint8_t CHotCell::GetCurrentAppIndex(const platform::FrontApplication& front,
                                          std::uint8_t& currentAppIndex) {
    const std::optional<std::string> name = front.Name();
    if (!name) {
        return 0;
    }
    std::uint8_t index = 0;
    if (EqualsIgnoringCase(*name, "Krita")) {
        index = 1;
    } else if (EqualsIgnoringCase(*name, "CLIP STUDIO PAINT")) {
        index = 2;
    }
    currentAppIndex = index;
    return index;
}

// Returns a borrowed pointer that is valid only while the list keeps the cell. It is null past the
// end and also for a slot that holds no cell.
CHotCell* CAppEntry::At(const HotCellList& list, std::size_t index) {
    return index < list.size() ? list[index].get() : nullptr;
}

}  // namespace ink::host
