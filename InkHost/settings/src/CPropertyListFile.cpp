#include "inkhost/settings/CPropertyListFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "PropertyListTree.h"

namespace ink::host {

using detail::Dict;
using detail::Node;

namespace {

std::string SettingPath(const std::string& root, std::string_view file) {
    std::string path = root;
    path.append(kSettingFolder);
    path.append(file);
    return path;
}

// Replaces *tree with the parsed file. Unreadable: keeps the old tree.
bool LoadTree(const platform::FileSystem& files, const std::string& path,
              PropertyListDictRef& tree) {
    if (path.empty())
        return false;
    std::vector<std::uint8_t> bytes;
    if (!files.ReadFile(path, bytes))
        return false;
    detail::FreeSettingTree(tree);
    tree = detail::ParseSettingTree(bytes);
    return tree != nullptr;
}

// The value under key in a dictionary, or null.
plist_t Lookup(PropertyListDictRef dict, std::string_view key) {
    if (dict == nullptr)
        return nullptr;
    const std::string name(key);
    return plist_dict_get_item(Node(dict), name.c_str());
}

// Whether a code point may appear in an XML 1.0 document.
bool XmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the well-formed UTF-8 sequence at the start of `s` and its code point; 0 for
// a stray, truncated, overlong or surrogate sequence.
std::size_t Utf8Sequence(std::string_view s, std::uint32_t& c) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07u, minimum = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i) & 0x3Fu);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// Text that an XML property list can hold: texts come from the control channel as raw bytes,
// and a byte that is not well-formed UTF-8, or a control character, would make the written
// file unreadable to every conforming XML reader. Such bytes are dropped.
std::string XmlText(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    while (!text.empty()) {
        std::uint32_t c = 0;
        const std::size_t length = Utf8Sequence(text, c);
        if (length == 0) {
            text.remove_prefix(1);
            continue;
        }
        if (XmlChar(c))
            clean.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return clean;
}

bool Store(PropertyListDictRef dict, std::string_view key, plist_t value) {
    const std::string name(key);
    const bool existed = plist_dict_get_item(Node(dict), name.c_str()) != nullptr;
    plist_dict_set_item(Node(dict), name.c_str(), value);
    return existed;
}

// Integers are kept by libplist as 64-bit unsigned; ours are written from signed values (a
// display left of the main one has a negative edge), so the bits read back as signed.
std::int64_t SignedInteger(plist_t node) {
    std::uint64_t bits = 0;
    plist_get_uint_val(node, &bits);
    return static_cast<std::int64_t>(bits);
}

double Real(plist_t node) {
    double value = 0.0;
    plist_get_real_val(node, &value);
    return value;
}

std::string_view Text(plist_t node) {
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr)
        return {};
    return {text, static_cast<std::size_t>(length)};
}

std::string_view SkipBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\f' || text[i] == '\v')) {
        ++i;
    }
    return text.substr(i);
}

std::int32_t ParseDecimalInt(std::string_view text) {
    text = SkipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t magnitude = 0;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kLimit)
            magnitude = kLimit;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// Reads with the C locale whatever the process locale is (a decimal comma would otherwise
// stop the number).
double ParseDecimalReal(std::string_view text) {
    text = SkipBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{})
        return 0.0;
    return value;
}

constexpr double kFloatMax = std::numeric_limits<float>::max();

// Nearest float, clamped: a double beyond the float range must not be cast directly.
float NarrowToFloat(double value, bool& inRange) {
    inRange = std::isfinite(value) && value >= -kFloatMax && value <= kFloatMax;
    if (std::isnan(value))
        return 0.0f;
    if (value > kFloatMax)
        return std::numeric_limits<float>::max();
    if (value < -kFloatMax)
        return std::numeric_limits<float>::lowest();
    return static_cast<float>(value);
}

}  // namespace

// ---- class-wide half ----

CPropertyListStore::CPropertyListStore(platform::FileSystem& files) : m_Files(files) {}

CPropertyListStore::~CPropertyListStore() {
    detail::FreeSettingTree(m_UserSettingPropertyListRef);
    detail::FreeSettingTree(m_DefaultSettingPropertyListRef);
}

void CPropertyListStore::SetUserSettingFileName(const std::string& root) {
    m_UserSettingFileRef = SettingPath(root, kUserSettingFile);
}

bool CPropertyListStore::LoadUserSetting() {
    return LoadTree(m_Files, m_UserSettingFileRef, m_UserSettingPropertyListRef);
}

bool CPropertyListStore::SaveUserSetting() {
    if (m_UserSettingFileRef.empty() || m_UserSettingPropertyListRef == nullptr)
        return false;
    // A missing user file means the installation did not provide one; it is never created.
    // (Should it vanish between this check and the rename, the rename recreates it.)
    if (!m_Files.Exists(m_UserSettingFileRef))
        return false;
    std::vector<std::uint8_t> bytes;
    if (!detail::WriteSettingTree(m_UserSettingPropertyListRef, bytes))
        return false;
    return m_Files.WriteFileAtomically(m_UserSettingFileRef, bytes);
}

void CPropertyListStore::SetDefaultSettingFileName(const std::string& root) {
    m_DefaultSettingFileRef = SettingPath(root, kDefaultSettingFile);
}

bool CPropertyListStore::LoadDefaultSetting() {
    return LoadTree(m_Files, m_DefaultSettingFileRef, m_DefaultSettingPropertyListRef);
}

// ---- per-instance half ----

PropertyListDictRef CPropertyListFile::TreeRoot() const {
    return m_bUserSetting ? m_Store.UserSettingRoot() : m_Store.DefaultSettingRoot();
}

std::string CPropertyListFile::ModelKey(std::int32_t vendorId, std::int32_t productId) {
    char key[32];
    // Ids are 16-bit USB values; a wider value keeps all its digits rather than being cut.
    std::snprintf(key, sizeof key, "PL_%04X_%04X", static_cast<unsigned>(vendorId),
                  static_cast<unsigned>(productId));
    return key;
}

void CPropertyListFile::SetRootDictionaryName(std::int32_t vendorId, std::int32_t productId) {
    m_RootDictRef = OpenSubDictionary(ModelKey(vendorId, productId), nullptr);
}

PropertyListDictRef CPropertyListFile::OpenSubDictionary(std::string_view name,
                                                         PropertyListDictRef parent) {
    parent = Resolve(parent);
    if (parent == nullptr)
        return nullptr;
    plist_t found = Lookup(parent, name);
    if (found == nullptr)
        return CreateSubDictionary(name, parent);
    if (plist_get_node_type(found) != PLIST_DICT)
        return nullptr;
    return Dict(found);
}

PropertyListDictRef CPropertyListFile::CreateSubDictionary(std::string_view name,
                                                           PropertyListDictRef parent) {
    parent = Resolve(parent);
    if (parent == nullptr)
        return nullptr;
    plist_t created = plist_new_dict();
    Store(parent, name, created);
    return Dict(created);
}

std::size_t CPropertyListFile::GetKeyCount(PropertyListDictRef dict) const {
    dict = Resolve(dict);
    if (dict == nullptr)
        return 0;
    return plist_dict_get_size(Node(dict));
}

bool CPropertyListFile::GetIntValue(PropertyListDictRef dict, std::string_view key,
                                    std::int32_t& value) const {
    plist_t node = Lookup(Resolve(dict), key);
    if (node == nullptr)
        return false;
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    switch (plist_get_node_type(node)) {
        case PLIST_UINT: {
            const std::int64_t number = SignedInteger(node);
            value = static_cast<std::int32_t>(number < kMin ? kMin : number > kMax ? kMax : number);
            return number >= kMin && number <= kMax;
        }
        case PLIST_REAL: {
            const double number = Real(node);
            if (std::isnan(number)) {
                value = 0;
                return false;
            }
            const double whole = std::trunc(number);
            if (whole < static_cast<double>(kMin))
                value = static_cast<std::int32_t>(kMin);
            else if (whole > static_cast<double>(kMax))
                value = static_cast<std::int32_t>(kMax);
            else
                value = static_cast<std::int32_t>(whole);
            return whole == number && whole >= static_cast<double>(kMin) &&
                   whole <= static_cast<double>(kMax);
        }
        case PLIST_STRING:
            value = ParseDecimalInt(Text(node));
            return true;
        default:
            value = 0;
            return false;
    }
}

bool CPropertyListFile::GetFloatValue(PropertyListDictRef dict, std::string_view key,
                                      float& value) const {
    plist_t node = Lookup(Resolve(dict), key);
    if (node == nullptr)
        return false;
    bool inRange = false;
    switch (plist_get_node_type(node)) {
        case PLIST_UINT:
            value = static_cast<float>(SignedInteger(node));
            return true;
        case PLIST_REAL:
            value = NarrowToFloat(Real(node), inRange);
            return inRange;
        case PLIST_STRING:
            value = NarrowToFloat(ParseDecimalReal(Text(node)), inRange);
            if (!inRange)
                value = 0.0f;
            return true;
        default:
            value = 0.0f;
            return false;
    }
}

bool CPropertyListFile::GetCStringValue(PropertyListDictRef dict, std::string_view key,
                                        char* buffer, std::size_t bufferSize) const {
    plist_t node = Lookup(Resolve(dict), key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return false;
    if (buffer == nullptr)
        return false;
    const std::string_view text = Text(node);
    if (text.size() >= bufferSize)
        return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

bool CPropertyListFile::SetIntValue(PropertyListDictRef dict, std::string_view key,
                                    std::int32_t value) {
    if (dict == nullptr)
        return false;
    // Sign-extended to 64 bits, so the XML shows "-1280" and reads back as the same value.
    return Store(dict, key,
                 plist_new_uint(static_cast<std::uint64_t>(static_cast<std::int64_t>(value))));
}

bool CPropertyListFile::SetFloatValue(PropertyListDictRef dict, std::string_view key, float value) {
    if (dict == nullptr)
        return false;
    // Widened exactly; the XML writer prints 17 significant digits, which read back as the
    // same double and so narrow to the same float.
    return Store(dict, key, plist_new_real(static_cast<double>(value)));
}

bool CPropertyListFile::SetCStringValue(PropertyListDictRef dict, std::string_view key,
                                        const char* text) {
    if (dict == nullptr || text == nullptr)
        return false;
    return Store(dict, key, plist_new_string(XmlText(text).c_str()));
}

}  // namespace ink::host
