/*
 * Answers each lookup with the caller's fallback and ignores the key.
 */
#include "platform/common/EnglishStrings.h"

namespace ink::platform::common {

std::string EnglishStrings::Get(const std::string& /*key*/, const std::string& fallback) const {
    return fallback;
}

}  // namespace ink::platform::common
