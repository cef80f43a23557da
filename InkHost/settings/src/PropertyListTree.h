// libplist behind the opaque dictionary handle: parsing with limits, writing, releasing.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <vector>

#include "inkhost/settings/CPropertyListFile.h"

namespace ink::host::detail {

inline plist_t Node(PropertyListDictRef dict) {
    return dict;
}
inline PropertyListDictRef Dict(plist_t node) {
    return static_cast<PropertyListDictRef>(node);
}

// Parses an XML property list whose root is a dictionary, within kMaxSettingFileBytes and
// kMaxSettingNesting; none otherwise.
PropertyListDictRef ParseSettingTree(const std::vector<std::uint8_t>& bytes);
// The XML form of a tree: header, the PLIST 1.0 document type, tab indentation.
bool WriteSettingTree(PropertyListDictRef root, std::vector<std::uint8_t>& bytes);
void FreeSettingTree(PropertyListDictRef root);

}  // namespace ink::host::detail
