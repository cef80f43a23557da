// The action menus and the assignment of an action to one control, without a window: the two
// menus' items, which submenu holds a function code, the keystroke tokens and their editing,
// the dial's two-direction text, the fixed-field copy of texts, and which hot cell of which
// record a pop-up edits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inkprefs/PaneModel.h"
#include "shared/Records.h"

namespace ink::prefs {

// Function codes the GUI treats specially.
constexpr int kFunctionKeystroke = 7;       // a keystroke text
constexpr int kFunctionProgram = 40;        // a program path
constexpr int kFunctionDialKeystroke = 50;  // two keystroke texts joined by "&"
constexpr int kFunctionNoAction = 99;
constexpr int kFunctionDefault = 100;  // not stored: the service restores the control

// One item of an action menu: a selectable item (key of its title, function code), a
// submenu (key, children; code 0), or a separator (empty key).
struct ActionMenuItem {
    std::string key;
    int code = 0;
    std::vector<ActionMenuItem> children;
    bool IsSubmenu() const { return !children.empty(); }
    bool IsSeparator() const { return key.empty(); }
};

// The key-action menu (pen buttons, express keys, soft keys, touch gestures) and the dial
// menu, in order.
const std::vector<ActionMenuItem>& HotKeyMenuItems();
const std::vector<ActionMenuItem>& DialMenuItems();

// The submenu whose items carry `code`: "click" 1-6, "keyboard" 7-19 and 50, "tablet"
// 20-29, "navigation" 30-39, "application" 40-49; empty for the menu's top level.
std::string SubmenuKeyForCode(int code);

// Tokens of the keystroke dialogs' pop-up: item 1 "{SHIFT}" … item 27 "{ENTER}"; nullptr for
// item 0 (the pop-up's title) and anything else.
const char* KeystrokeToken(int item);
constexpr int kKeystrokeTokenCount = 27;
// `text` with the item's token appended; unchanged for an item without a token.
std::string AppendKeystrokeToken(std::string text, int item);
// The delete button: nothing on an empty text; a text ending in "}" loses everything from
// the nearest "{" before it; otherwise (and when no "{" precedes the "}") the last character,
// a whole UTF-8 sequence, so the text stays valid.
std::string DeleteKeystrokeToken(std::string text);

// A dial element's text split at its first "&": (anticlockwise, clockwise); both empty
// without "&".
std::pair<std::string, std::string> SplitDialKeystroke(std::string_view text);
// anticlockwise + "&" + clockwise.
std::string JoinDialKeystroke(std::string_view anticlockwise, std::string_view clockwise);

// Longest text the GUI writes into a fixed field; the service keeps 100 bytes with the zero.
constexpr std::size_t kMaxFieldText = 99;
// Zero-fills `field` and copies `utf8` into it when it has at most 99 bytes (and fits);
// a longer text leaves the field empty. Whether the text was stored.
bool CopyFieldText(char* field, std::size_t capacity, std::string_view utf8);
template <std::size_t N>
bool CopyFieldText(char (&field)[N], std::string_view utf8) {
    return CopyFieldText(field, N, utf8);
}
// A fixed field's text up to its zero (or its end).
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0')
        ++n;
    return std::string(field, n);
}

// Where an action pop-up sits: the Pen tab or one of the Function tab's four sub-pages.
enum class ActionPage { PenButton, Hotkey, Softkey, Dial, Touch };

// The hot cell that the pop-up with tag `t` edits in the entry's record for the page: pen
// button t, express key t, soft key t, dial hot cell t counted over all dials (four per
// dial), the hot cell of gesture t. nullptr when the entry has no such record, t is negative
// or past the record's Count, or the element lies beyond the bytes the entry holds.
HOTCELL_STRUCT* ActionElement(CAppEntry& entry, ActionPage page, int t);
// Number of hot cells the entry's record for the page holds (four per dial).
int ActionElementCount(CAppEntry& entry, ActionPage page);

// The detail text under a pop-up. When a page is built: the keystroke for codes 7 and 50,
// the program for 40. After a choice: on the dial page the keystroke for 50 only, elsewhere
// the keystroke for 7 and the program for 40. No value: the text is hidden.
std::optional<std::string> DetailTextWhenBuilt(const HOTCELL_STRUCT& h);
std::optional<std::string> DetailTextAfterChoice(ActionPage page, const HOTCELL_STRUCT& h);

}  // namespace ink::prefs
