/*
 * Supplies the action menus and reads and edits the action elements of an application profile. The
 * menu builders return fixed trees, and SubmenuKeyForCode maps a code back to its submenu by
 * ranges of its own, so trees and ranges have to change together. ActionElement turns a page and a
 * flat index into a pointer inside the profile's buffer, and the two detail functions choose the
 * text that goes with that element's ButtonFunction. Keystrokes are edited as plain text made of
 * characters and brace tokens.
 */
#include "inkprefs/ActionModel.h"

#include <cstdint>
#include <cstring>

namespace ink::prefs {

namespace {

ActionMenuItem Item(const char* key, int code) {
    return ActionMenuItem{key, code, {}};
}
// A submenu has no action of its own: its code stays 0 and the usable codes are in its children.
ActionMenuItem Submenu(const char* key, std::vector<ActionMenuItem> children) {
    return ActionMenuItem{key, 0, std::move(children)};
}
// Recognised by its empty key, which no item or submenu built here has.
ActionMenuItem Separator() {
    return ActionMenuItem{{}, 0, {}};
}

}  // namespace

const std::vector<ActionMenuItem>& HotKeyMenuItems() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ActionMenuItem> items = {
        Submenu("click", {Item("lclick", 1), Item("rclick", 2), Item("mclick", 3),
                          Item("dclick", 4), Item("rforward", 5), Item("rbackward", 6)}),
        Submenu("keyboard",
                {Item("keyboard...", kFunctionKeystroke), Item("undo", 8), Item("redo", 9)}),
        Submenu("tablet", {Item("finemode", 20), Item("modeswitch", 21), Item("displayswitch", 22),
                           Item("dialswitch", 23)}),
        Submenu("navigation",
                {Item("back", 30), Item("forward", 31), Item("zoomin", 32), Item("zoomout", 33)}),
        Submenu("application", {Item("Open/Run...", kFunctionProgram)}),
        Separator(),
        Item("noaction", kFunctionNoAction),
        Item("default_value", kFunctionDefault),
    };
    return items;
}

const std::vector<ActionMenuItem>& DialMenuItems() {
    static const std::vector<ActionMenuItem> items = {
        Item("wheel", 51),
        Item("zoom", 52),
        Item("brushzoom", 53),
        Submenu("keyboard", {Item("keyboard...", kFunctionDialKeystroke)}),
        Separator(),
        Item("noaction", kFunctionNoAction),
        Item("default_value", kFunctionDefault),
    };
    return items;
}

// The ranges decide, not the menu trees: 21 gives "tablet", while 52 gives an empty key because
// the dial's zoom item sits at the top level. A new code must lie in the range of the submenu that
// lists it.
std::string SubmenuKeyForCode(int code) {
    if (code >= 1 && code <= 6)
        return "click";
    if ((code >= 7 && code <= 19) || code == kFunctionDialKeystroke)
        return "keyboard";
    if (code >= 20 && code <= 29)
        return "tablet";
    if (code >= 30 && code <= 39)
        return "navigation";
    if (code >= 40 && code <= 49)
        return "application";
    return {};
}

// Item numbers start at 1, so 1 gives {SHIFT} and 6 gives {F1}. Numbers outside the table give
// null, which AppendKeystrokeToken takes as nothing to add.
const char* KeystrokeToken(int item) {
    static const char* const tokens[kKeystrokeTokenCount] = {
        "{SHIFT}",  "{CTRL}",    "{ALT}",       "{COMMAND}", "{SPACE}",     "{F1}",   "{F2}",
        "{F3}",     "{F4}",      "{F5}",        "{F6}",      "{F7}",        "{F8}",   "{F9}",
        "{F10}",    "{F11}",     "{F12}",       "{LEFT}",    "{RIGHT}",     "{UP}",   "{DOWN}",
        "{DELETE}", "{PAGE UP}", "{PAGE DOWN}", "{ESC}",     "{BACKSPACE}", "{ENTER}"};
    if (item < 1 || item > kKeystrokeTokenCount)
        return nullptr;
    return tokens[item - 1];
}

std::string AppendKeystrokeToken(std::string text, int item) {
    if (const char* token = KeystrokeToken(item))
        text += token;
    return text;
}

// Removes one unit from the end, either a whole token or one UTF-8 character: "a{CTRL}" becomes
// "a". A closing brace with no opening brace before it goes as a single character.
std::string DeleteKeystrokeToken(std::string text) {
    if (text.empty())
        return text;
    if (text.back() == '}') {
        const std::size_t open = text.rfind('{');
        if (open != std::string::npos) {
            text.erase(open);
            return text;
        }
    }
    // The last character: its lead byte and every continuation byte (10xxxxxx) after it.
    std::size_t end = text.size() - 1;
    // Stops at index 0, so text made only of continuation bytes cannot run below the start. A
    // final character C3 A9 is erased from C3 on.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.erase(end);
    return text;
}

// Cuts at the first '&' only: "a&b&c" gives "a" and "b&c". Text without '&' gives two empty
// halves.
std::pair<std::string, std::string> SplitDialKeystroke(std::string_view text) {
    const std::size_t amp = text.find('&');
    if (amp == std::string_view::npos)
        return {};
    return {std::string(text.substr(0, amp)), std::string(text.substr(amp + 1))};
}

// The '&' is written even when a half is empty, because SplitDialKeystroke needs it to find the
// halves. The pair comes back unchanged as long as the anticlockwise half holds no '&'.
std::string JoinDialKeystroke(std::string_view anticlockwise, std::string_view clockwise) {
    std::string text(anticlockwise);
    text += '&';
    text += clockwise;
    return text;
}

bool CopyFieldText(char* field, std::size_t capacity, std::string_view utf8) {
    if (capacity == 0)
        return false;
    // Cleared before the length test, so a refused text leaves an empty field and not the old
    // content. The size must stay below the capacity to keep one zero byte behind the text: 8
    // bytes do not fit a capacity of 8.
    std::memset(field, 0, capacity);
    if (utf8.size() > kMaxFieldText || utf8.size() >= capacity)
        return false;
    std::memcpy(field, utf8.data(), utf8.size());
    return true;
}

namespace {

// The element at byte `offset` of the entry's buffer, when all of it lies inside.
HOTCELL_STRUCT* At(std::vector<std::uint64_t>& buffer, std::size_t offset) {
    // Measured against the bytes the buffer owns, so a record whose Count claims more than that
    // yields null and not a pointer past the end.
    if (offset + sizeof(HOTCELL_STRUCT) > buffer.size() * sizeof(std::uint64_t))
        return nullptr;
    return reinterpret_cast<HOTCELL_STRUCT*>(reinterpret_cast<std::uint8_t*>(buffer.data()) +
                                             offset);
}

}  // namespace

// Each dial counts as four elements, so 2 dials give 8. A list without a buffer gives 0.
int ActionElementCount(CAppEntry& entry, ActionPage page) {
    switch (page) {
        case ActionPage::PenButton:
            return entry.PenButton() ? entry.PenButton()->Count : 0;
        case ActionPage::Hotkey:
            return entry.Hotkey() ? entry.Hotkey()->Count : 0;
        case ActionPage::Softkey:
            return entry.Softkey() ? entry.Softkey()->Count : 0;
        case ActionPage::Dial:
            return entry.Dial() ? entry.Dial()->Count * 4 : 0;
        case ActionPage::Touch:
            return entry.Touch() ? entry.Touch()->Count : 0;
    }
    return 0;
}

// The pointer leads into the profile's own buffer: writing through it changes the profile, and it
// becomes invalid when that buffer is replaced or the profile is removed.
HOTCELL_STRUCT* ActionElement(CAppEntry& entry, ActionPage page, int t) {
    if (t < 0 || t >= ActionElementCount(entry, page))
        return nullptr;
    const auto i = static_cast<std::size_t>(t);
    switch (page) {
        case ActionPage::PenButton:
            return At(entry.m_PenButton,
                      offsetof(USERSETTINGPENBUTTTON, PenButton) + i * sizeof(HOTCELL_STRUCT));
        case ActionPage::Hotkey:
            return At(entry.m_Hotkey,
                      offsetof(USERSETTINGHOTKEY, HotKey) + i * sizeof(HOTCELL_STRUCT));
        case ActionPage::Softkey:
            return At(entry.m_Softkey,
                      offsetof(USERSETTINGSOFTKEY, SoftKey) + i * sizeof(HOTCELL_STRUCT));
        case ActionPage::Dial:
            // Four consecutive cells belong to each dial: t = 6 is cell 2 of dial 1, both counted
            // from 0.
            return At(entry.m_Dial, offsetof(USERSETTINGDIAL, Dial) +
                                        (i / 4) * sizeof(DIAL_ELEMENT) +
                                        (i % 4) * sizeof(HOTCELL_STRUCT));
        case ActionPage::Touch:
            // The cell lies inside the gesture, so the step is a whole TOUCH_GESTURE and the
            // cell's own offset is added last.
            return At(entry.m_Touch, offsetof(USERSETTINGTOUCH, Gesture) +
                                         i * sizeof(TOUCH_GESTURE) +
                                         offsetof(TOUCH_GESTURE, HotCell));
    }
    return nullptr;
}

// No value means that the action has no detail text; an empty string means a keystroke or program
// whose field is empty.
std::optional<std::string> DetailTextWhenBuilt(const HOTCELL_STRUCT& h) {
    if (h.ButtonFunction == kFunctionKeystroke || h.ButtonFunction == kFunctionDialKeystroke)
        return FieldText(h.KeyStroke);
    if (h.ButtonFunction == kFunctionProgram)
        return FieldText(h.AppPath);
    return std::nullopt;
}

// Here the page matters: a dial element set to kFunctionProgram has a text in DetailTextWhenBuilt
// but none here, and kFunctionDialKeystroke has none on the other pages.
std::optional<std::string> DetailTextAfterChoice(ActionPage page, const HOTCELL_STRUCT& h) {
    if (page == ActionPage::Dial) {
        if (h.ButtonFunction == kFunctionDialKeystroke)
            return FieldText(h.KeyStroke);
        return std::nullopt;
    }
    if (h.ButtonFunction == kFunctionKeystroke)
        return FieldText(h.KeyStroke);
    if (h.ButtonFunction == kFunctionProgram)
        return FieldText(h.AppPath);
    return std::nullopt;
}

}  // namespace ink::prefs
