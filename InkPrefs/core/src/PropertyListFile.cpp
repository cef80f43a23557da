/*
 * Loads an XML property list into a libplist tree and answers typed lookups in it. Load reads the
 * whole file and hands the bytes to LoadFromBytes, which replaces the tree held so far;
 * SetRootDictionaryName can then pick out the dictionary of one device. Value lookups share one
 * search that starts at the root when no dictionary is given. Dictionary handles point into the
 * tree, so they must not be used after the next load or release.
 */
#include "inkprefs/PropertyListFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include <plist/plist.h>

namespace ink::prefs {

namespace {

// Leading decimal integer of a string, as strtol reads it, limited to 32 bits.
std::int32_t LeadingInteger(const char* text) {
    // The 64-bit result leaves room to limit the value instead of wrapping it: "3000000000"
    // becomes 2147483647. Text such as "12px" gives 12, and text without leading digits gives 0.
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

CPropertyListFile::~CPropertyListFile() {
    Release();
}

void CPropertyListFile::Release() {
    if (m_PropertyListRef)
        plist_free(static_cast<plist_t>(m_PropertyListRef));
    // Both pointers are cleared because the device dictionary is a node inside the freed tree, not
    // an allocation of its own. A second call then does nothing.
    m_PropertyListRef = nullptr;
    m_DevRootDictRef = nullptr;
}

bool CPropertyListFile::Load() {
    std::ifstream in(m_FileRef, std::ios::binary);
    if (!in) {
        Release();
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return LoadFromBytes(bytes);
}

bool CPropertyListFile::LoadFromBytes(const std::string& bytes) {
    // The old tree goes first, so a failed load leaves the object empty rather than holding
    // earlier data.
    Release();
    // The parser takes a 32-bit length, so a larger size would be cut by the cast below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    plist_t root = nullptr;
    plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root)
        return false;
    // Lookups need a dictionary at the top. Any other root is freed here, since the object does
    // not own it yet.
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return false;
    }
    m_PropertyListRef = root;
    return true;
}

// Needs a loaded tree and must be repeated after each load. Ids 0x1A2B and 0x3C give the key
// "PL_1A2B_003C".
void CPropertyListFile::SetRootDictionaryName(std::uint16_t idVendor, std::uint16_t idProduct) {
    char key[16];
    std::snprintf(key, sizeof key, "PL_%04X_%04X", static_cast<unsigned>(idVendor),
                  static_cast<unsigned>(idProduct));
    m_DevRootDictRef = OpenSubDictionary(key, nullptr);
}

// A null dict means the root, so check a null from OpenSubDictionary before passing it on, or the
// search moves to the top level.
void* CPropertyListFile::Lookup(PlistDict dict, const std::string& key) const {
    plist_t d = dict ? static_cast<plist_t>(dict) : static_cast<plist_t>(m_PropertyListRef);
    if (!d || plist_get_node_type(d) != PLIST_DICT)
        return nullptr;
    return plist_dict_get_item(d, key.c_str());
}

PlistDict CPropertyListFile::OpenSubDictionary(const std::string& key, PlistDict dict) const {
    plist_t v = static_cast<plist_t>(Lookup(dict, key));
    return (v && plist_get_node_type(v) == PLIST_DICT) ? v : nullptr;
}

// Here null does not stand for the root: it counts as 0 entries.
std::size_t CPropertyListFile::DictionarySize(PlistDict dict) const {
    plist_t d = static_cast<plist_t>(dict);
    return (d && plist_get_node_type(d) == PLIST_DICT) ? plist_dict_get_size(d) : 0;
}

bool CPropertyListFile::GetIntValue(PlistDict dict, const std::string& key,
                                    std::int32_t& value) const {
    plist_t v = static_cast<plist_t>(Lookup(dict, key));
    if (!v)
        return false;
    switch (plist_get_node_type(v)) {
        case PLIST_UINT: {
            std::uint64_t u = 0;
            plist_get_uint_val(v, &u);
            value = static_cast<std::int32_t>(u);  // the number's low 32 bits, signed
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(v, &d);
            // The range test comes before the cast because converting an out-of-range double is
            // undefined. NaN fails it too and gives 0; 2.9 gives 2.
            value = (d >= -2147483648.0 && d < 2147483648.0) ? static_cast<std::int32_t>(d) : 0;
            return true;
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(v, &length);
            value = text ? LeadingInteger(text) : 0;
            return true;
        }
        default:
            value = 0;
            return false;
    }
}

bool CPropertyListFile::GetCStringValue(PlistDict dict, const std::string& key, char* buffer,
                                        std::size_t capacity) const {
    plist_t v = static_cast<plist_t>(Lookup(dict, key));
    if (!v)
        return false;
    if (plist_get_node_type(v) != PLIST_STRING)
        return true;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(v, &length);
    // The length leaves out the terminator, so 15 bytes of text need a capacity of 16. Longer text
    // is refused, not cut, and the buffer stays untouched.
    if (!text || capacity == 0 || length + 1 > capacity)
        return false;
    std::memcpy(buffer, text, static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return true;
}

}  // namespace ink::prefs
