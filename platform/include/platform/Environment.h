// The desktop around the service: the front application, running processes, launching
// programs and documents, the system log, localized texts and configuration values.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ink::platform {

class FrontApplication {
  public:
    virtual ~FrontApplication() = default;
    // Process name of the frontmost application; empty optional when it cannot be found.
    virtual std::optional<std::string> Name() const = 0;
};

class ProcessList {
  public:
    virtual ~ProcessList() = default;
    virtual std::vector<std::string> RunningProcessNames() const = 0;
};

class Launcher {
  public:
    virtual ~Launcher() = default;
    // Opens a program, a document or a folder by path, as the desktop would on a double
    // click. False when the path does not exist or cannot be opened.
    virtual bool OpenPath(const std::string& path) = 0;
    // Opens a URL (mailto:, http:, …) with the user's handler.
    virtual bool OpenUrl(const std::string& url) = 0;
};

class SystemLog {
  public:
    virtual ~SystemLog() = default;
    virtual void Write(const std::string& line) = 0;
};

class LocalizedStrings {
  public:
    virtual ~LocalizedStrings() = default;
    virtual std::string Get(const std::string& key, const std::string& fallback) const = 0;
};

// Configuration values: $INK_ROOT/etc/inkdriver.conf, each overridable by INK_<NAME>.
class Config {
  public:
    virtual ~Config() = default;
    virtual std::string Get(const std::string& name, const std::string& fallback) const = 0;
};

}  // namespace ink::platform
