// The keystroke language of keyboard actions: a text of single characters and "{NAME}" tokens,
// posted as platform virtual key codes (the US layout's key positions) with their modifiers.
// A dial text holds two such texts joined by "&". Syntax and tables: docs/actions.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/EventSink.h"

namespace ink::host {

// Modifier mask bits and the virtual keys they post.
enum ModifierMask : std::uint8_t {
    kModShift = 1,
    kModControl = 2,
    kModOption = 4,
    kModCommand = 8,
};
enum ModifierKey : std::uint16_t {
    kVkCommand = 55,
    kVkShift = 56,
    kVkOption = 58,
    kVkControl = 59,
};
// "No key": only the modifiers of a mask are posted.
constexpr std::uint16_t kNoVirtualKey = 0xFFFF;

// One entry of the character table.
struct KEYBOARD_CODE {
    char character;
    std::uint16_t virtualKey;
    std::uint16_t modifiers;  // only the low byte is used
};

constexpr std::size_t kKeyboardCodeCount = 72;
extern const KEYBOARD_CODE m_KeyboardCode[kKeyboardCodeCount];

// The first table entry for `character`; a character outside the table gives key 0xFFFF,
// mask 0 and character 0.
KEYBOARD_CODE VkKeyScan(char character);

// One token name ("CTRL", "PAGE UP", …): a modifier mask or a key; false for any other name.
bool LookUpKeyName(std::string_view name, std::uint16_t& virtualKey, std::uint8_t& mask);

// Down: Command, Option, Control, Shift (each if in `mask`), then the key. Up: the key, then
// Shift, Control, Option, Command. Nothing when the sink has no keyboard.
void PostModifierVirtualKeyEvent(platform::EventSink& sink, std::uint16_t virtualKey,
                                 std::uint8_t mask, std::uint8_t down);

// Posts every item of the text in order, pressed for a non-zero flag, released for 0. The
// text is `length` bytes and ends early at a NUL. A "{" without a later "}" ends the parse.
void ParseKeyboard(platform::EventSink& sink, const char* text, std::size_t length,
                   std::uint8_t flag);

// Taps (presses, then releases) the half of a dial text before the first "&" for a non-zero
// flag, the half after it for 0. A text without "&" does nothing.
void ParseDialKeyboard(platform::EventSink& sink, const char* text, std::size_t length,
                       std::uint8_t flag);

}  // namespace ink::host
