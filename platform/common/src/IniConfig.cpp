/*
 * Reads a settings file into a map once, at construction, and answers lookups from the environment
 * first, then the map, then the caller's fallback. `Parse` stores names in lower case and `Get`
 * lowers the requested name to match.
 */
#include "platform/common/IniConfig.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ink::platform::common {

namespace {

std::string Trim(const std::string& text) {
    // Including `\r` lets files with CRLF line ends parse cleanly, since `getline` strips only the
    // `\n`.
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string InkRoot() {
    const char* root = std::getenv("INK_ROOT");
    // An empty variable counts as unset here, unlike in `Get`.
    if (root != nullptr && *root != '\0')
        return root;
    return INK_DEFAULT_ROOT;
}

IniConfig::IniConfig() : IniConfig(InkRoot() + "/etc/inkdriver.conf") {}

IniConfig::IniConfig(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        return;
    std::ostringstream text;
    text << file.rdbuf();
    Parse(text.str());
}

void IniConfig::Parse(const std::string& text) {
    m_Values.clear();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';' || trimmed[0] == '[') {
            continue;
        }
        // Only the first `=` splits the line, so `a = b=c` gives `a` the value `b=c`.
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = Lower(Trim(trimmed.substr(0, equals)));
        std::string value = Trim(trimmed.substr(equals + 1));
        // The length check keeps a lone quote from counting as both ends. Trimming came first, so
        // blanks inside the quotes survive.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (!name.empty())
            m_Values[name] = value;
    }
}

// For example, `pen.rate2` becomes `INK_PEN_RATE2`.
std::string IniConfig::EnvironmentName(const std::string& name) {
    std::string env = "INK_";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        env += std::isalnum(u) ? static_cast<char>(std::toupper(u)) : '_';
    }
    return env;
}

std::string IniConfig::Get(const std::string& name, const std::string& fallback) const {
    // A variable set to nothing still wins and yields an empty string.
    if (const char* env = std::getenv(EnvironmentName(name).c_str()); env != nullptr)
        return env;
    const auto it = m_Values.find(Lower(name));
    return it == m_Values.end() ? fallback : it->second;
}

}  // namespace ink::platform::common
