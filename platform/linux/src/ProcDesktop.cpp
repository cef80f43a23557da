/*
 * Names running processes from /proc and starts programs detached from this one. ExecLauncher runs
 * an executable file itself and gives other paths and URLs to the opener program, both through
 * SpawnDetached. That call looks the program up, forks twice and waits until the exec has
 * succeeded or failed, so its result tells whether the program started, not how it ended.
 */
#include "platform/linux/ProcDesktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace ink::platform::linux_backend {

namespace {

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// PATH lookup done before fork, so that the child only calls exec.
std::optional<std::string> FindProgram(const std::string& name) {
    // A name with a slash bypasses PATH and is not checked here; a bad one shows up as an exec
    // failure.
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t pos = 0;
    // The bound is inclusive so that an empty last entry still counts: "/bin:" yields "/bin" and
    // then the current directory.
    while (pos <= dirs.size()) {
        std::size_t end = dirs.find(':', pos);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(pos, end - pos);
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        pos = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ExecutableName(int pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    char target[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof(target) - 1);
    if (n > 0) {
        std::string exe(target, static_cast<std::size_t>(n));
        // A program replaced on disk while it runs.
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
            exe.resize(exe.size() - deleted.size());
        }
        return BaseName(exe);
    }
    // Reached when the exe link cannot be read, as for kernel threads or other users' processes.
    // The kernel cuts comm to 15 characters, so a long name comes back shortened.
    std::ifstream comm(base + "/comm");
    std::string name;
    if (comm && std::getline(comm, name) && !name.empty())
        return name;
    return std::nullopt;
}

std::vector<std::string> ProcProcessList::RunningProcessNames() const {
    std::vector<std::string> names;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only entries that are numbers throughout are processes; "self" or "meminfo" stop the
        // conversion early.
        if (pid <= 0 || *end != '\0')
            continue;
        // A process may exit between the listing and this read; it then yields no name and is
        // skipped. Several processes of one program give repeated names.
        if (auto name = ExecutableName(static_cast<int>(pid)))
            names.push_back(*name);
    }
    ::closedir(dir);
    return names;
}

bool SpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty())
        return false;
    const auto program = FindProgram(argv[0]);
    if (!program)
        return false;
    // The pointers refer to the strings in argv, which must stay unchanged until the fork has
    // copied them. argv[0] is passed as the caller wrote it, not as the path found.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The exec result comes back through a close-on-exec pipe: EOF means the image runs.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(status[0]);
        ::close(status[1]);
        return false;
    }
    if (child == 0) {
        // Double fork: the program is re-parented to init and never becomes our zombie.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execv(program->c_str(), args.data());
            const int err = errno;
            [[maybe_unused]] ssize_t w = ::write(status[1], &err, sizeof(err));
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(status[1]);
    int childStatus = 0;
    // The middle child exits right after its own fork, so this wait is short and reaps it.
    while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n = 0;
    // Blocks until the write ends are closed. The parent's own copy has to be closed before this,
    // or end of file would never come.
    do {
        n = ::read(status[0], &err, sizeof(err));
    } while (n < 0 && errno == EINTR);
    ::close(status[0]);
    // Both checks are needed: a failed second fork also gives end of file, and only the exit
    // status of 1 reveals it.
    return WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0 && n == 0;
}

bool ExecLauncher::OpenPath(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    // Directories usually carry the execute bit too, so the regular-file test is what sends them
    // to the opener.
    if (S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) {
        // Run as given: a relative path stays relative to our working directory.
        return SpawnDetached({path.find('/') == std::string::npos ? "./" + path : path});
    }
    return SpawnDetached({m_Opener, path});
}

bool ExecLauncher::OpenUrl(const std::string& url) {
    if (url.empty())
        return false;
    return SpawnDetached({m_Opener, url});
}

}  // namespace ink::platform::linux_backend
