// The window's texts as Qt strings: a string-table text by its key.
#pragma once

#include <QString>

#include "inkprefs/PaneText.h"

namespace ink::prefs {

// The localized text of `key` (the key itself when the table has none).
inline QString S(const char* key) {
    return QString::fromStdString(getString(key));
}

}  // namespace ink::prefs
