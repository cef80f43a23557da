// Processes through /proc, and launching programs, documents and URLs without a shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Environment.h"

namespace ink::platform::linux_backend {

// Base name of /proc/PID/exe (full length, unlike the 15 bytes of /proc/PID/comm), else
// /proc/PID/comm when the link cannot be read (another user's process); empty when gone.
std::optional<std::string> ExecutableName(int pid);

class ProcProcessList final : public ProcessList {
  public:
    std::vector<std::string> RunningProcessNames() const override;
};

class ExecLauncher final : public Launcher {
  public:
    // `opener` is the program documents, folders and URLs are handed to (found on PATH).
    explicit ExecLauncher(std::string opener = "xdg-open") : m_Opener(std::move(opener)) {}
    // An executable file is run directly; a folder or any other file goes to the opener.
    bool OpenPath(const std::string& path) override;
    bool OpenUrl(const std::string& url) override;

  private:
    std::string m_Opener;
};

// Starts `argv[0]` (a path, or a name looked up on PATH) detached from this process; true
// once the program image has been executed.
bool SpawnDetached(const std::vector<std::string>& argv);

}  // namespace ink::platform::linux_backend
