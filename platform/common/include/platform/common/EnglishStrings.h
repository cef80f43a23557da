// The built-in string table: every text is its English fallback.
#pragma once

#include <string>

#include "platform/Environment.h"

namespace ink::platform::common {

class EnglishStrings final : public LocalizedStrings {
  public:
    std::string Get(const std::string& key, const std::string& fallback) const override;
};

}  // namespace ink::platform::common
