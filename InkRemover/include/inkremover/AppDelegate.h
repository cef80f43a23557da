// The uninstaller's logic: obtain administrator rights once, stop the service and the relay,
// then remove the suite's files in a fixed order. Plain C++ over the small interfaces below;
// PosixServices.h has the real ones.
#pragma once

#include <string>
#include <vector>

namespace ink::remover {

inline constexpr char kHideArgument[] = "-hide";
// First argument of the privileged helper: "-privileged <root> <unit folder>".
inline constexpr char kPrivilegedArgument[] = "-privileged";

inline constexpr char kServiceName[] = "InkHost";
inline constexpr char kRelayName[] = "InkRelay";

// Exit statuses of the polkit launcher itself (the helper never uses them).
inline constexpr int kAuthorizationDismissed = 126;
inline constexpr int kAuthorizationRefused = 127;
// RunPrivileged when the launcher could not be started at all.
inline constexpr int kLauncherMissing = -1;

// Where the suite lives: the install root and the folder of the systemd user units.
struct Locations {
    std::string root;
    std::string unitDir;
};

// The six removals, in order: the service's and the relay's user units, the support folder,
// the applications folder, the settings GUI, the settings folder.
std::vector<std::string> RemovalList(const Locations& locations);

// True when the first of more than one argument is "-hide" (silent removal).
bool RunHide(int argc, const char* const* argv);

class Rights {
  public:
    virtual ~Rights() = default;
    virtual bool IsAdministrator() const = 0;
    // Runs the whole removal as one privileged helper (asking for rights once) and answers its
    // exit status, kAuthorizationDismissed/Refused, or kLauncherMissing.
    virtual int RunPrivileged(const Locations& locations) = 0;
};

class ProcessStopper {
  public:
    virtual ~ProcessStopper() = default;
    // Kills (SIGKILL) every process whose name is exactly `name`; answers how many.
    virtual int StopByName(const std::string& name) = 0;
};

class FileRemover {
  public:
    virtual ~FileRemover() = default;
    // Removes a file or folder tree; answers the remove program's status (0: done or absent).
    virtual int Remove(const std::string& path) = 0;
};

class Log {
  public:
    virtual ~Log() = default;
    virtual void Write(const std::string& line) = 0;
};

class AppDelegate {
  public:
    AppDelegate(Locations locations, Rights& rights, ProcessStopper& stopper, FileRemover& remover,
                Log& log);

    // Interactive or silent removal. Without administrator rights the whole removal runs in
    // the privileged helper; denied rights stop everything before anything is stopped.
    void UninstallDriver();
    // What runs with administrator rights: stop both processes, then the six removals, each
    // attempted even when an earlier one failed. Answers the number of failed removals.
    int RemoveSuite();

    // True when this process holds administrator rights (runs as root).
    bool authorization();
    // Without rights: the removal as one privileged helper; denied or cancelled rights are
    // logged and nothing is stopped or removed.
    void RunPrivilegedHelper();
    void quitInkHost();
    void quitInkRelay();
    bool removeFileWithElevatedPrivilegesFromLocation(const std::string& path);

  private:
    Locations m_Locations;
    Rights& m_Rights;
    ProcessStopper& m_Stopper;
    FileRemover& m_Remover;
    Log& m_Log;
};

}  // namespace ink::remover
