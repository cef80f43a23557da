// Texts of the settings GUI that do not need a window: the string table, the version line,
// and the reading of the service's notifications.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Transport.h"

namespace ink::prefs {

// The GUI's string table: the text for `key`, or the key itself when the table has none.
std::string getString(const std::string& key);

// "PELOR V%d.%d.%d.%d" with v / 1000, (v / 100) % 10, (v / 10) % 10, v % 10.
std::string VersionText(int version);

// What an "OnTabletDriverMessage" notification asks for, its "msg" matched case-insensitively.
enum class PaneMessage {
    None,
    AddTablet,
    RemoveTablet,
    MonitorIndexChange,
    MonitorConfigChange,
    WorkAreaPointComing,
    DialFunctionChanged
};
struct ParsedMessage {
    PaneMessage kind = PaneMessage::None;
    std::int64_t arg1 = 0;  // TabletPtr, MonitorNumber or DialIndex
    std::int64_t arg2 = 0;  // MenuId
};
ParsedMessage ParseTabletDriverMessage(const platform::NotificationInfo& info);

}  // namespace ink::prefs
