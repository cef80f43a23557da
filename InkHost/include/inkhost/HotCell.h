// The action of one assignable control (a pen side button, an express key, a soft key, one
// of the four functions of a dial, a touch gesture), and the application profiles that hold
// them. A tablet starts without profiles; until it has some, every control it fires does
// nothing. Function codes and what they do are listed in docs/actions.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "shared/Records.h"

namespace ink::host {

class CTablet;
class CTabletCenter;

// Function codes of a hot cell ("ButtonFunction" in the settings file).
enum HotCellFunction : std::uint16_t {
    kFnLeftClick = 1,
    kFnRightClick = 2,
    kFnMiddleClick = 3,
    kFnDoubleClick = 4,
    kFnWheelForward = 5,
    kFnWheelBackward = 6,
    kFnKeyboard = 7,
    kFnUndo = 8,
    kFnRedo = 9,
    kFnFineMode = 20,
    kFnModeSwitch = 21,
    kFnDisplaySwitch = 22,
    kFnDialSwitch = 23,
    kFnBack = 30,
    kFnForward = 31,
    kFnZoomIn = 32,
    kFnZoomOut = 33,
    kFnRun = 40,
    kFnDialKeyboard = 50,
    kFnDialWheel = 51,
    kFnDialZoom = 52,
    kFnDialBrushZoom = 53,
    kFnSettingsPane = 98,
    kFnNoAction = 99,
};

class CHotCell {
  public:
    // The side of the fine-mode square, in points.
    static constexpr double kFineModeSize = 200;

    // `owner` is the tablet whose poster, displays and profiles the actions use; not owned.
    // A hot cell without an owner only reports unknown function codes.
    explicit CHotCell(CTablet* owner = nullptr);
    virtual ~CHotCell() = default;
    CHotCell(const CHotCell&) = delete;
    CHotCell& operator=(const CHotCell&) = delete;

    // ---- Record forms ----
    void GetHotcellStruct(HOTCELL_STRUCT* record) const;
    void SetHotcellStruct(const HOTCELL_STRUCT* record);
    void GetTouchGesture(TOUCH_GESTURE* gesture) const;
    void SetTouchGesture(const TOUCH_GESTURE* gesture);

    // ---- Actions ----
    // `flag`: pressed (1) / released (0) for keys and buttons, the direction of one detent
    // for dials, the report's state byte for touch gestures. Any non-zero flag counts as 1.
    virtual void PlayAction(std::uint8_t flag);
    void PlayMouseAction(std::uint8_t flag);
    void PlayKeyboardAction(std::uint8_t flag);
    void PlayTabletAction(std::uint8_t flag);
    void PlayRunexAction(std::uint8_t flag);
    void OpenDriverSettingPanel();
    // One scroll-wheel event of ten lines, forward when `up`.
    void PlayMouseScrollWhellEvent(bool up);

    // ---- Keys (through the owner's event sink; see Keystroke.h) ----
    void PostModifierVirtualKeyEvent(std::uint16_t virtualKey, std::uint8_t mask,
                                     std::uint8_t down);
    void ParseKeyboard(const char* text, std::size_t length, std::uint8_t flag);
    void ParseDialKeyboard(const char* text, std::size_t length, std::uint8_t flag);

    // ---- Driver functions ----
    // Maps the owner onto the display after the one that holds the cursor.
    void SwitchDisplayIndex();
    // Advances the current profile's dial to its next function that is not "noaction".
    void SwitchDialFunction();
    // Queues the fine-mode toggle for the next turn of the main loop.
    void ShowFineMode();
    // The queued toggle itself: on, the square is placed around the cursor and shown.
    static void ToggleFineMode(CTabletCenter& center);

    // Classifies the front application: 1 "Krita", 2 "CLIP STUDIO PAINT" (names compared
    // ignoring case), 0 any other. Stores the result in `currentAppIndex`; when the front
    // application is unknown, returns 0 and leaves `currentAppIndex` alone.
    static std::uint8_t GetCurrentAppIndex(const platform::FrontApplication& front,
                                           std::uint8_t& currentAppIndex);

    std::uint16_t m_nFunction = 0;
    // The program of code 40: the whole path a record can carry (259 bytes and a NUL).
    char m_szAppPath[sizeof(HOTCELL_STRUCT::AppPath)] = {};
    // Keystroke text of codes 7 and 50, as the record holds it (not always NUL-terminated).
    char m_szKeyStroke[sizeof(HOTCELL_STRUCT::KeyStroke)] = {};
    char m_szGestureName[sizeof(TOUCH_GESTURE::Name)] = {};
    CTablet* m_pOwnerTablet = nullptr;

  private:
    CTabletCenter* Center() const;
    void ShowText(const char* key) const;
    // Press or release of one key with its modifiers; a tap is both in one call.
    void PostKey(char character, std::uint8_t mask, std::uint8_t down);
    void TapKey(char character, std::uint8_t mask);
};

// One application profile: profile 0 names no application and serves every other one.
class CAppEntry {
  public:
    using HotCellList = std::vector<std::unique_ptr<CHotCell>>;

    APP_ENTRY m_AppEntry = ZeroRecord<APP_ENTRY>();
    HotCellList m_PenButtons;
    HotCellList m_HotKeys;
    HotCellList m_SoftKeys;
    HotCellList m_Dials;  // dial d, function f: 4 × d + f
    HotCellList m_TouchGestures;
    std::int32_t DialFunctionIndex = 0;

    // The hot cell at `index` of a list, or null when the list is shorter.
    static CHotCell* At(const HotCellList& list, std::size_t index);
};

// Case-insensitive equality of ASCII letters; other bytes compare exactly.
bool EqualsIgnoringCase(const std::string& a, const std::string& b);

}  // namespace ink::host
