/*
 * Implements the remover's interfaces with Linux calls. Process lookup scans the /proc entries and
 * compares two names for each, then StopByName signals the matches. File removal and the
 * privileged helper both go through RunAndWait, which starts a program without a shell and turns
 * its end into one integer. Log lines go to syslog.
 */
#include "inkremover/PosixServices.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace ink::remover {

namespace {

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> ReadLink(const std::string& path) {
    char target[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink(path.c_str(), target, sizeof(target) - 1);
    if (n <= 0)
        return std::nullopt;
    return std::string(target, static_cast<std::size_t>(n));
}

// Base name of the program image; a program replaced on disk while it runs reads
// "<path> (deleted)".
std::string ExecutableBaseName(const std::string& procEntry) {
    // The link cannot be read for kernel threads or, without the needed rights, for other users'
    // processes. The empty result then matches no name.
    auto exe = ReadLink(procEntry + "/exe");
    if (!exe)
        return {};
    const std::string deleted = " (deleted)";
    if (exe->size() > deleted.size() &&
        exe->compare(exe->size() - deleted.size(), deleted.size(), deleted) == 0) {
        exe->resize(exe->size() - deleted.size());
    }
    return BaseName(*exe);
}

// The kernel cuts comm to 15 characters, so a longer name can match only through the executable's
// base name.
std::string CommName(const std::string& procEntry) {
    std::ifstream comm(procEntry + "/comm");
    std::string name;
    if (comm)
        std::getline(comm, name);
    return name;
}

}  // namespace

std::vector<int> ProcProcessStopper::FindByName(const std::string& name) const {
    std::vector<int> pids;
    // Unreadable entries yield empty names, so an empty search name would match them and get
    // unrelated processes killed.
    if (name.empty())
        return pids;
    DIR* dir = ::opendir(m_ProcDir.c_str());
    if (!dir)
        return pids;
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Entries such as "self" or "meminfo" parse as 0 and drop out here; a number followed by
        // other text fails the test on *end.
        if (pid <= 1 || *end != '\0' || pid > INT_MAX || pid == self)
            continue;
        const std::string procEntry = m_ProcDir + "/" + entry->d_name;
        if (CommName(procEntry) == name || ExecutableBaseName(procEntry) == name)
            pids.push_back(static_cast<int>(pid));
    }
    ::closedir(dir);
    return pids;
}

int ProcProcessStopper::StopByName(const std::string& name) {
    int killed = 0;
    for (const int pid : FindByName(name)) {
        // A process that ended after the scan, or that may not be signalled, makes kill fail and
        // is not counted.
        if (::kill(pid, SIGKILL) == 0)
            ++killed;
    }
    return killed;
}

// An absolute path is required, so PATH never decides which program runs.
int RunAndWait(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
        return kLauncherMissing;
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which stay alive until the child has ended. The
    // closing null marks the end of the list for posix_spawn.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return kLauncherMissing;
    int status = 0;
    // A signal handled during the wait gives EINTR; the wait is repeated so that the child's
    // status is not lost.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return kLauncherMissing;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child killed by SIGKILL (9) gives 137, which keeps it apart from kLauncherMissing.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return kLauncherMissing;
}

int SpawnFileRemover::Remove(const std::string& path) {
    return RunAndWait({m_Program, "-rf", path});
}

// The effective user ID counts, since it is the one that decides what the process may do.
bool PolkitRights::IsAdministrator() const {
    return ::geteuid() == 0;
}

int PolkitRights::RunPrivileged(const Locations& locations) {
    // pkexec clears the environment: the helper learns the locations from its arguments.
    return RunAndWait({m_Launcher, m_Self, kPrivilegedArgument, locations.root, locations.unitDir});
}

SyslogLog::SyslogLog() {
    ::openlog("InkRemover", LOG_PID | LOG_PERROR, LOG_USER);
}

SyslogLog::~SyslogLog() {
    ::closelog();
}

// The line is passed as an argument and not as the format, so a percent sign in it is printed
// literally.
void SyslogLog::Write(const std::string& line) {
    ::syslog(LOG_ERR, "%s", line.c_str());
}

std::optional<std::string> SelfProgram() {
    return ReadLink("/proc/self/exe");
}

}  // namespace ink::remover
