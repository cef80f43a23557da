// The uninstaller's services on Linux: /proc, posix_spawn, polkit's pkexec, syslog.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inkremover/AppDelegate.h"

namespace ink::remover {

// Kills by exact name: a process matches when its /proc/PID/comm or the base name of its
// /proc/PID/exe equals the name. Never this process or PID 1. No shell, no command lines:
// a process whose arguments merely mention the name is left alone.
class ProcProcessStopper final : public ProcessStopper {
  public:
    explicit ProcProcessStopper(std::string procDir = "/proc") : m_ProcDir(std::move(procDir)) {}
    int StopByName(const std::string& name) override;
    // PIDs of the processes that match `name`.
    std::vector<int> FindByName(const std::string& name) const;

  private:
    std::string m_ProcDir;
};

// Runs `<program> -rf <path>` directly (no shell) and waits for it.
class SpawnFileRemover final : public FileRemover {
  public:
    explicit SpawnFileRemover(std::string program = "/bin/rm") : m_Program(std::move(program)) {}
    int Remove(const std::string& path) override;

  private:
    std::string m_Program;
};

// Root check and the privileged helper: `<pkexec> <this program> -privileged <root> <units>`.
class PolkitRights final : public Rights {
  public:
    PolkitRights(std::string launcher, std::string selfProgram)
        : m_Launcher(std::move(launcher)), m_Self(std::move(selfProgram)) {}
    bool IsAdministrator() const override;
    int RunPrivileged(const Locations& locations) override;

  private:
    std::string m_Launcher;
    std::string m_Self;
};

// syslog (LOG_ERR) with a copy on stderr.
class SyslogLog final : public Log {
  public:
    SyslogLog();
    ~SyslogLog() override;
    SyslogLog(const SyslogLog&) = delete;
    SyslogLog& operator=(const SyslogLog&) = delete;
    void Write(const std::string& line) override;
};

// Runs argv[0] (an absolute path) with argv, waits; the exit status, 128 + signal number for
// a killed program, or kLauncherMissing when it cannot be started.
int RunAndWait(const std::vector<std::string>& argv);

// The absolute path of the running program (/proc/self/exe).
std::optional<std::string> SelfProgram();

}  // namespace ink::remover
