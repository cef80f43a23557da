/*
 * Turns internal keys, version numbers and driver notifications into forms that the preference
 * panes can show or act on. Text lookups go through one constant table and fall back to the key
 * itself, so a key without an entry still gives visible text. A notification arrives as a list of
 * key and value strings; its "msg" value selects a message kind, and that kind decides which other
 * values are read as integers. Nothing is remembered between calls, so the functions can be called
 * in any order.
 */
#include "inkprefs/PaneText.h"

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace ink::prefs {

namespace {

// English texts of the GUI whose shown text differs from the key.
const std::map<std::string, std::string>& StringTable() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. An entry whose text equals its key gives the same result as having no entry.
    static const std::map<std::string, std::string> table = {
        {"all", "All"},
        {"part...", "Part..."},
        {"Pen", "Pen"},
        {"Mapping", "Mapping"},
        {"Function", "Function"},
        {"About", "About"},
        {"Full Monitor", "Full Monitor"},
        {"Portion of Monitor", "Portion of Monitor"},
        // Action menus.
        {"click", "Click"},
        {"lclick", "Left click"},
        {"rclick", "Right click"},
        {"mclick", "Middle click"},
        {"dclick", "Double click"},
        {"rforward", "Scroll up"},
        {"rbackward", "Scroll down"},
        {"keyboard", "Keyboard"},
        {"keyboard...", "Keystroke..."},
        {"undo", "Undo"},
        {"redo", "Redo"},
        {"tablet", "Tablet"},
        {"finemode", "Fine mode"},
        {"modeswitch", "Pen/eraser switch"},
        {"displayswitch", "Switch display"},
        {"dialswitch", "Switch dial function"},
        {"navigation", "Navigation"},
        {"back", "Back"},
        {"forward", "Forward"},
        {"zoomin", "Zoom in"},
        {"zoomout", "Zoom out"},
        {"application", "Application"},
        {"Open/Run...", "Open/Run..."},
        {"noaction", "No action"},
        {"default_value", "Default"},
        {"wheel", "Scroll"},
        {"zoom", "Zoom"},
        {"brushzoom", "Brush size"},
        // Function tab and its dialogs.
        {"allapp", "All apps"},
        {"others", "Others"},
        {"dial", "Dial "},
        {"express_keys", "Express keys"},
        {"soft_keys", "Soft keys"},
        {"dials", "Dials"},
        {"touch_gestures", "Touch gestures"},
        {"touch_gesture_info", "Gestures on the touch pad"},
        {"anticlockwise", "Anticlockwise"},
        {"clockwise", "Clockwise"},
        {"special_key", "Special key"},
        {"select_application", "Choose an application"},
        {"running_applications", "Running applications"},
        {"keystroke_info", "Type the keys, or add a special key:"},
        {"AppEntry", "Application"},
        {"action", "Choose"},
        // Update checker.
        {"Software Update", "Software Update"},
        {"checking_version", "Checking for a newer version..."},
        {"foundnewversion", "A new version is available:"},
        {"lastestversion", "You have the latest version."},
        {"update_no_key", "No release key is configured, so no update can be installed."},
        {"update_bad_key", "The configured release key cannot be read. Nothing was installed."},
        {"update_bad_location", "The update server gave no valid download address."},
        {"update_bad_signature",
         "The download does not carry a valid release signature. Nothing was installed."},
        {"update_folder_failed", "The download folder cannot be made. Nothing was installed."},
        {"update_bad_archive",
         "The downloaded archive is damaged or unsafe. Nothing was installed."},
        {"update_no_package", "The archive holds no installer package for this version."},
        {"update_bad_programs",
         "The remover or the installer is not set as an absolute path. Nothing was run."},
        {"update_no_remover", "The remover could not be started. Nothing was installed."},
        {"update_removing", "Removing the installed version..."},
    };
    return table;
}

// Scans from the front, so the first of several equal keys wins. The result points into info and
// must not outlive it. Null means that the key is absent, which differs from a key with an empty
// value.
const std::string* Find(const platform::NotificationInfo& info, const char* key) {
    for (const auto& [k, v] : info)
        if (k == key)
            return &v;
    return nullptr;
}

// A missing key and a value without leading digits both give 0, so the caller cannot tell them
// apart. Reading as unsigned first lets a full 64-bit pattern through: "18446744073709551615"
// becomes -1.
std::int64_t Integer(const platform::NotificationInfo& info, const char* key) {
    const std::string* v = Find(info, key);
    return v ? static_cast<std::int64_t>(std::strtoull(v->c_str(), nullptr, 10)) : 0;
}

}  // namespace

std::string getString(const std::string& key) {
    const auto& t = StringTable();
    const auto it = t.find(key);
    return it == t.end() ? key : it->second;
}

std::string VersionText(int v) {
    char text[64];
    std::snprintf(text, sizeof text, "PELOR V%d.%d.%d.%d", v / 1000, (v / 100) % 10, (v / 10) % 10,
                  v % 10);
    return text;
}

// Without a "msg" entry, or with a name that is not in the list, the result keeps the values a new
// ParsedMessage starts with.
ParsedMessage ParseTabletDriverMessage(const platform::NotificationInfo& info) {
    ParsedMessage m;
    const std::string* msg = Find(info, "msg");
    if (!msg)
        return m;
    struct Name {
        const char* text;
        PaneMessage kind;
        const char* arg1;
        const char* arg2;
    };
    // A null argument key means that the argument is not read and keeps its initial value. For
    // example, "dialFunctionChanged" with DialIndex "1" and MenuId "3" gives arg1 = 1 and arg2 =
    // 3.
    static const Name names[] = {
        {"addTablet", PaneMessage::AddTablet, "TabletPtr", nullptr},
        {"removeTablet", PaneMessage::RemoveTablet, "TabletPtr", nullptr},
        {"monitorIndexChange", PaneMessage::MonitorIndexChange, "MonitorNumber", nullptr},
        {"monitorConfigChange", PaneMessage::MonitorConfigChange, "MonitorNumber", nullptr},
        {"workAreaPointComing", PaneMessage::WorkAreaPointComing, nullptr, nullptr},
        {"dialFunctionChanged", PaneMessage::DialFunctionChanged, "DialIndex", "MenuId"},
    };
    for (const Name& n : names) {
        // The message name matches in any letter case, so "ADDTABLET" also selects AddTablet.
        if (strcasecmp(msg->c_str(), n.text) != 0)
            continue;
        m.kind = n.kind;
        if (n.arg1)
            m.arg1 = Integer(info, n.arg1);
        if (n.arg2)
            m.arg2 = Integer(info, n.arg2);
        break;
    }
    return m;
}

}  // namespace ink::prefs
