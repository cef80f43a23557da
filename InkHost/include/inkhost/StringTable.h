// The service's own user-visible texts: short keys looked up in the platform's string table,
// each with its English text as the fallback.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Environment.h"

namespace ink::host {

struct ServiceStringEntry {
    const char* key;
    const char* english;
};

// Every key the service shows ("finemode" → "FineMode", …), in one place for translators.
extern const ServiceStringEntry kServiceStrings[];
extern const std::size_t kServiceStringCount;

// The localized text of a service key; the English text without a string table, and the key
// itself for a key outside the table.
std::string ServiceString(const platform::LocalizedStrings* strings, const std::string& key);

// Bytes of a record string (Mac Roman, where every byte is a character) as UTF-8 text.
std::string MacRomanToUtf8(const char* bytes, std::size_t length);

}  // namespace ink::host
