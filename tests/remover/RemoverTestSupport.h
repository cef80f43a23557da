// Stand-in processes, a temporary install root and small file helpers for the remover tests.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "inkremover/AppDelegate.h"
#include "inkremover/PosixServices.h"

namespace ink::test {

inline constexpr char kNamespaceVariable[] = "INK_REMOVER_TEST_NAMESPACE";

// Killing by name is safe only where this program sees nothing but its own processes.
inline bool InPrivatePidNamespace() {
    return std::getenv(kNamespaceVariable) != nullptr && ::getpid() == 1;
}

// A child process that names itself with prctl(PR_SET_NAME) and waits to be killed.
class StandIn {
  public:
    explicit StandIn(const std::string& name) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_Pid = ::fork();
        if (m_Pid == 0) {
            ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
            ::close(ready[0]);
            [[maybe_unused]] ssize_t w = ::write(ready[1], "x", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        // Named before the test goes on.
        while (::read(ready[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
    }
    // A program started directly (e.g. a shell whose command line mentions a name).
    explicit StandIn(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        m_Pid = ::fork();
        if (m_Pid == 0) {
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::usleep(100 * 1000);  // let the program image replace the fork
    }
    ~StandIn() {
        if (m_Pid > 0 && !m_Reaped) {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    int Pid() const { return m_Pid; }
    // True when the process still runs (not ended, not a zombie waiting for us).
    bool Alive() {
        if (m_Reaped)
            return false;
        int status = 0;
        const pid_t r = ::waitpid(m_Pid, &status, WNOHANG);
        if (r == 0)
            return true;
        m_Reaped = true;
        m_Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return false;
    }
    // Waits for the end (a killed stand-in ends at once); the signal that ended it, or 0.
    int EndSignal() {
        if (!m_Reaped) {
            int status = 0;
            ::waitpid(m_Pid, &status, 0);
            m_Reaped = true;
            m_Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        return m_Signal;
    }

  private:
    pid_t m_Pid = -1;
    bool m_Reaped = false;
    int m_Signal = 0;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A temporary install root holding the six installed items (each with content) and
// neighbours that the removal must leave alone.
class InstalledTree {
  public:
    InstalledTree() {
        char pattern[] = "/tmp/inkremover-test-XXXXXX";
        m_Dir = ::mkdtemp(pattern);
        locations = {(m_Dir / "root").string(), (m_Dir / "units").string()};
        const auto root = m_Dir / "root";
        WriteFile(m_Dir / "units/org.inkdriver.InkHost.service", "[Service]\n");
        WriteFile(m_Dir / "units/org.inkdriver.InkRelay.service", "[Service]\n");
        WriteFile(root / "Library/Application Support/DEVadozu/InkHost", "bin");
        WriteFile(root / "Library/Application Support/DEVadozu/data/devices/a.json", "{}");
        WriteFile(root / "Applications/DEVadozu/InkRemover", "bin");
        WriteFile(root / "Library/PreferencePanes/InkPrefs.prefPane/InkPrefs", "bin");
        WriteFile(root / "Library/Preferences/DEVadozu/pelor.UserSetting.plist", "<plist/>");
        for (const auto& keep : Neighbours())
            WriteFile(keep, "keep");
    }
    ~InstalledTree() { std::filesystem::remove_all(m_Dir); }
    InstalledTree(const InstalledTree&) = delete;
    InstalledTree& operator=(const InstalledTree&) = delete;

    std::vector<std::filesystem::path> Neighbours() const {
        const auto root = m_Dir / "root";
        return {m_Dir / "units/other.service", root / "etc/inkdriver.conf",
                root / "Library/Application Support/Other/file",
                root / "Library/Preferences/Other.plist", root / "Applications/Other/app"};
    }
    const std::filesystem::path& Dir() const { return m_Dir; }

    // A stand-in remove program: appends "<arg1> <arg2>" to `journal`, fails with status 3 for
    // `failPath`, else removes with /bin/rm when `reallyRemove`.
    std::string RemoveScript(const std::filesystem::path& journal, const std::string& failPath,
                             bool reallyRemove) const {
        const auto script = m_Dir / "remove.sh";
        WriteFile(script,
                  "#!/bin/sh\n"
                  "printf 'remove %s %s\\n' \"$1\" \"$2\" >> '" +
                      journal.string() +
                      "'\n"
                      "[ \"$2\" = '" +
                      failPath + "' ] && exit 3\n" +
                      (reallyRemove ? "exec /bin/rm \"$1\" \"$2\"\n" : "exit 0\n"));
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script.string();
    }

    remover::Locations locations;

  private:
    std::filesystem::path m_Dir;
};

}  // namespace ink::test
