// The update server's version file: its text rules, the version digits and the location check.
//
// The file is UTF-8 text holding, in this order:
//   mac.LastDriverVersion=2004
//   mac.LastDriverUrl=https://host/path/package.zip<one separator character>
//   mac.LastDriverDescriptor=anything (not used)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ink::prefs {

inline constexpr char kVersionFileName[] = "DriverVersion.txt";
inline constexpr std::string_view kVersionKey = "mac.LastDriverVersion=";
inline constexpr std::string_view kUrlKey = "mac.LastDriverUrl=";
inline constexpr std::string_view kDescriptorKey = "mac.LastDriverDescriptor=";

// Largest version file taken from the server; a longer answer is dropped unread.
inline constexpr std::size_t kMaxVersionFileBytes = 64 * 1024;

// "http://" + host + "/wp-content/uploads/DriverVersion.txt", without the scheme (the client
// adds it).
std::string VersionFileLocation(const std::string& host);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The bytes with every invalid UTF-8 sequence dropped, by an iconv conversion from UTF-8 to
// UTF-8 into a buffer of the same size. A truncated sequence at the end is dropped too.
std::string cleanUTF8(std::string_view bytes);

// What one version file says. Each field is set only when the file holds its keys.
struct VersionFileInfo {
    bool text = false;                       // false: not UTF-8 even after cleaning; nothing read
    std::optional<int> version;              // from the four characters after the version key
    std::optional<std::string> downloadUrl;  // may end in a CR: only one character is dropped
};

// The version file's rules: decode as UTF-8 (cleaning it when that fails); the version is the
// integer value of the (at most) four characters after "mac.LastDriverVersion=" (leading blanks
// and a sign allowed, reading stops at the first non-digit, none gives 0); the package location
// is the text after "mac.LastDriverUrl=" up to, not including, the last character before
// "mac.LastDriverDescriptor=" (no location when the descriptor key does not come after it).
VersionFileInfo ParseVersionFile(std::string_view bytes);

// "a.b.c.d" of a version number: v / 1000, (v / 100) % 10, (v / 10) % 10, v % 10.
std::string VersionDigits(int version);

// The offer of the update dialog: " <found text> a.b.c.d".
std::string NewVersionMessage(const std::string& foundText, int version);

// True for an absolute http:// or https:// location (scheme case-insensitive) with a host and
// only printable ASCII (no blanks, no control characters), at most 2048 characters.
bool IsHttpUrl(std::string_view url);

}  // namespace ink::prefs
