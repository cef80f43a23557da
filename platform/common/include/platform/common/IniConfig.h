// Configuration values from $INK_ROOT/etc/inkdriver.conf, each overridable by INK_<NAME>.
#pragma once

#include <map>
#include <string>

#include "platform/Environment.h"

namespace ink::platform::common {

// $INK_ROOT, or the root the suite was built for (/opt/inkdriver unless configured).
std::string InkRoot();

// INI text: `name = value` lines; lines starting with `#` or `;` are comments, `[section]`
// headers are ignored (names are global). Names are case-insensitive; the value is the rest of
// the line, trimmed, with one pair of surrounding double quotes removed.
class IniConfig final : public Config {
  public:
    // Reads $INK_ROOT/etc/inkdriver.conf; a missing file gives an empty table.
    IniConfig();
    // Reads the given file (missing: empty table).
    explicit IniConfig(const std::string& path);

    // The environment variable INK_<NAME> (NAME upper-cased, other characters than letters
    // and digits as `_`) wins when it is set, then the file, then `fallback`.
    std::string Get(const std::string& name, const std::string& fallback) const override;

    // Replaces the table with the values of `text`.
    void Parse(const std::string& text);
    static std::string EnvironmentName(const std::string& name);

  private:
    std::map<std::string, std::string> m_Values;  // lower-case name -> value
};

}  // namespace ink::platform::common
