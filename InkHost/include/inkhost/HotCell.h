// The action of one assignable control, and the application profiles that hold them.
// Profiles and hot cells are filled from the settings file; until a tablet has any, every
// control it fires does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "shared/Records.h"

namespace ink::host {

class CHotCell {
  public:
    virtual ~CHotCell() = default;
    // `flag`: pressed (1) / released (0) for keys and buttons, the direction for dials, the
    // report's state byte for touch gestures.
    virtual void PlayAction(std::uint8_t flag);

    // Classifies the front application: 1 "Krita", 2 "CLIP STUDIO PAINT" (names compared
    // ignoring case), 0 any other. Stores the result in `currentAppIndex`; when the front
    // application is unknown, returns 0 and leaves `currentAppIndex` alone.
    static std::uint8_t GetCurrentAppIndex(const platform::FrontApplication& front,
                                           std::uint8_t& currentAppIndex);
};

// One application profile: profile 0 names no application and serves every other one.
class CAppEntry {
  public:
    APP_ENTRY m_AppEntry = ZeroRecord<APP_ENTRY>();
    std::vector<std::unique_ptr<CHotCell>> m_PenButtons;
    std::vector<std::unique_ptr<CHotCell>> m_HotKeys;
    std::vector<std::unique_ptr<CHotCell>> m_SoftKeys;
    std::vector<std::unique_ptr<CHotCell>> m_Dials;  // dial d, function f: 4 × d + f
    std::vector<std::unique_ptr<CHotCell>> m_TouchGestures;
    std::int32_t DialFunctionIndex = 0;

    // The hot cell at `index` of a list, or null when the list is shorter.
    static CHotCell* At(const std::vector<std::unique_ptr<CHotCell>>& list, std::size_t index);
};

// Case-insensitive equality of ASCII letters; other bytes compare exactly.
bool EqualsIgnoringCase(const std::string& a, const std::string& b);

}  // namespace ink::host
