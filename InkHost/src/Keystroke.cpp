/*
 * Turns text made of plain characters and brace-wrapped key names into key events posted to an
 * event sink. ParseKeyboard walks the text, finds the key and modifier mask of a character through
 * VkKeyScan or of a {NAME} through LookUpKeyName, and hands both to PostModifierVirtualKeyEvent.
 * One pass posts either presses or releases, so a full stroke takes two passes over the same text.
 * ParseDialKeyboard makes both passes itself, for one half of a text split at '&'. Nothing is
 * remembered between calls, so a press pass without its release pass leaves the keys down.
 */
#include "inkhost/Keystroke.h"

#include <cstring>

namespace ink::host {

namespace {

// Key positions of the US layout as the platform numbers them.
constexpr KEYBOARD_CODE Lower(char c, std::uint16_t key) {
    return {c, key, 0};
}
constexpr KEYBOARD_CODE Upper(char c, std::uint16_t key) {
    return {c, key, kModShift};
}

// An entry holds either a modifier bit without a key or a key without a modifier. {CTRL} is
// therefore posted through its mask and {F1} through its key code.
struct KeyName {
    std::string_view name;
    std::uint16_t virtualKey;
    std::uint8_t mask;
};

constexpr KeyName kKeyNames[] = {
    {"CTRL", kNoVirtualKey, kModControl},
    {"SHIFT", kNoVirtualKey, kModShift},
    {"ALT", kNoVirtualKey, kModOption},
    {"COMMAND", kNoVirtualKey, kModCommand},
    {"SPACE", 49, 0},
    {"F1", 122, 0},
    {"F2", 120, 0},
    {"F3", 99, 0},
    {"F4", 118, 0},
    {"F5", 96, 0},
    {"F6", 97, 0},
    {"F7", 98, 0},
    {"F8", 100, 0},
    {"F9", 101, 0},
    {"F10", 109, 0},
    {"F11", 103, 0},
    {"F12", 111, 0},
    {"LEFT", 123, 0},
    {"RIGHT", 124, 0},
    {"UP", 126, 0},
    {"DOWN", 125, 0},
    {"DELETE", 51, 0},  // the backspace position
    {"PAGE UP", 116, 0},
    {"PAGE DOWN", 121, 0},
    {"ESC", 53, 0},
    {"BACKSPACE", 117, 0},  // the forward-delete position
    {"ENTER", 36, 0},
};

// A dial half is copied into a 100-byte field, so it plays at most 99 bytes.
constexpr std::size_t kMaxDialHalf = 99;

// The search stops at the given length, so the text need not end in a NUL. The bytes 'a', 'b', 0,
// 'c' with length 4 give 2; without a NUL the result is the full length.
std::size_t TextLength(const char* text, std::size_t length) {
    if (text == nullptr) {
        return 0;
    }
    const void* nul = std::memchr(text, 0, length);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : length;
}

}  // namespace

// clang-format off
const KEYBOARD_CODE m_KeyboardCode[kKeyboardCodeCount] = {
    Lower('a', 0),  Lower('b', 11), Lower('c', 8),  Lower('d', 2),  Lower('e', 14),
    Lower('f', 3),  Lower('g', 5),  Lower('h', 4),  Lower('i', 34), Lower('j', 38),
    Lower('k', 40), Lower('l', 37), Lower('m', 46), Lower('n', 45), Lower('o', 31),
    Lower('p', 35), Lower('q', 12), Lower('r', 15), Lower('s', 1),  Lower('t', 17),
    Lower('u', 32), Lower('v', 9),  Lower('w', 13), Lower('x', 7),  Lower('y', 16),
    Lower('z', 6),
    Upper('A', 0),  Upper('B', 11), Upper('C', 8),  Upper('D', 2),  Upper('E', 14),
    Upper('F', 3),  Upper('G', 5),  Upper('H', 4),  Upper('I', 34), Upper('J', 38),
    Upper('K', 40), Upper('L', 37), Upper('M', 46), Upper('N', 45), Upper('O', 31),
    Upper('P', 35), Upper('Q', 12), Upper('R', 15), Upper('S', 1),  Upper('T', 17),
    Upper('U', 32), Upper('V', 9),  Upper('W', 13), Upper('X', 7),  Upper('Y', 16),
    Upper('Z', 6),
    Lower('1', 18), Lower('2', 19), Lower('3', 20), Lower('4', 21), Lower('5', 23),
    Lower('6', 22), Lower('7', 26), Lower('8', 28), Lower('9', 25), Lower('0', 29),
    // "+" is the unshifted key that also carries "=", "`" the key next to Return.
    Lower('[', 33), Lower(']', 30), Lower(';', 41), Lower(',', 43), Lower('.', 47),
    Lower('/', 44), Lower('\\', 42), Lower('-', 27), Lower('+', 24), Lower('`', 39),
};
// clang-format on

KEYBOARD_CODE VkKeyScan(char character) {
    // Key code 0 is the letter a, so a character without a key is told by kNoVirtualKey and not by
    // zero. A space is not in the table and has to be written as {SPACE}.
    for (const KEYBOARD_CODE& code : m_KeyboardCode) {
        if (code.character == character) {
            return code;
        }
    }
    return {0, kNoVirtualKey, 0};
}

// The comparison is exact, so {ctrl} does not match CTRL. On false the two outputs keep the values
// the caller gave them.
bool LookUpKeyName(std::string_view name, std::uint16_t& virtualKey, std::uint8_t& mask) {
    for (const KeyName& k : kKeyNames) {
        if (k.name == name) {
            virtualKey = k.virtualKey;
            mask = k.mask;
            return true;
        }
    }
    return false;
}

void PostModifierVirtualKeyEvent(platform::EventSink& sink, std::uint16_t virtualKey,
                                 std::uint8_t mask, std::uint8_t down) {
    if (!sink.HasKeyboard()) {
        return;
    }
    struct Modifier {
        std::uint8_t bit;
        std::uint16_t key;
    };
    // Pressed outermost first, released innermost first.
    static constexpr Modifier kOrder[] = {{kModCommand, kVkCommand},
                                          {kModOption, kVkOption},
                                          {kModControl, kVkControl},
                                          {kModShift, kVkShift}};
    // The two branches mirror each other so that modifiers enclose the key. For 'C' a press posts
    // Shift and then key 8, and a release posts key 8 and then Shift.
    if (down != 0) {
        for (const Modifier& m : kOrder) {
            if (mask & m.bit) {
                sink.PostKey(m.key, true);
            }
        }
        if (virtualKey != kNoVirtualKey) {
            sink.PostKey(virtualKey, true);
        }
    } else {
        if (virtualKey != kNoVirtualKey) {
            sink.PostKey(virtualKey, false);
        }
        for (auto it = std::rbegin(kOrder); it != std::rend(kOrder); ++it) {
            if (mask & it->bit) {
                sink.PostKey(it->key, false);
            }
        }
    }
}

void ParseKeyboard(platform::EventSink& sink, const char* text, std::size_t length,
                   std::uint8_t flag) {
    const std::size_t n = TextLength(text, length);
    const std::string_view all(text ? text : "", n);
    const std::uint8_t down = flag != 0 ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (all[i] == '{') {
            const std::size_t close = all.find('}', i + 1);
            if (close == std::string_view::npos) {
                return;  // the rest of the text is not a complete item
            }
            std::uint16_t key = kNoVirtualKey;
            std::uint8_t mask = 0;
            // An unknown name is skipped with its braces and parsing goes on behind it.
            if (LookUpKeyName(all.substr(i + 1, close - i - 1), key, mask)) {
                PostModifierVirtualKeyEvent(sink, key, mask, down);
            }
            // The loop's own increment then steps over the brace. In "{F1}a" the index becomes 3
            // here and 4 on the next turn, which is the 'a'.
            i = close;
        } else {
            const KEYBOARD_CODE code = VkKeyScan(all[i]);
            if (code.virtualKey != kNoVirtualKey) {
                PostModifierVirtualKeyEvent(sink, code.virtualKey,
                                            static_cast<std::uint8_t>(code.modifiers), down);
            }
        }
    }
}

void ParseDialKeyboard(platform::EventSink& sink, const char* text, std::size_t length,
                       std::uint8_t flag) {
    const std::size_t n = TextLength(text, length);
    const std::string_view all(text ? text : "", n);
    // The first '&' splits the text. With "a&b" a nonzero flag plays "a" and zero plays "b".
    const std::size_t amp = all.find('&');
    if (amp == std::string_view::npos) {
        return;  // no halves to choose from
    }
    std::string_view half = flag != 0 ? all.substr(0, amp) : all.substr(amp + 1);
    if (half.size() > kMaxDialHalf) {
        half = half.substr(0, kMaxDialHalf);
    }
    // Both passes get the same shortened half, so the releases match the presses. If the cut falls
    // inside a {NAME}, ParseKeyboard drops that unfinished item in both.
    ParseKeyboard(sink, half.data(), half.size(), 1);
    ParseKeyboard(sink, half.data(), half.size(), 0);
}

}  // namespace ink::host
