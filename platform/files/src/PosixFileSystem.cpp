#include "platform/files/PosixFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace ink::platform::files {

namespace {

// Closes a descriptor on every early return.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_Fd(fd) {}
    ~FileDescriptor() {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_Fd; }
    // Closes now and reports the result: on NFS and some FUSE file systems a write error only
    // shows up at close. The descriptor is gone afterwards whatever close returned.
    bool Close() {
        const int fd = m_Fd;
        m_Fd = -1;
        return ::close(fd) == 0;
    }

  private:
    int m_Fd;
};

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;  // no progress and no error: treat as a full device
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool SyncDescriptor(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool SyncFolder(const std::string& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0)
        return false;
    if (!SyncDescriptor(dir.Get()) && errno != EINVAL)
        return false;
    return true;
}

}  // namespace

bool PosixFileSystem::ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) const {
    // Non-blocking so that opening a FIFO does not wait for a writer; it is refused below, and
    // the flag means nothing to a regular file.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0)
        return false;
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;

    std::vector<std::uint8_t> content;
    // The size is only a hint: the file may grow or shrink while it is read.
    content.reserve(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0);
    std::uint8_t chunk[16384];
    for (;;) {
        const ssize_t got = ::read(file.Get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        content.insert(content.end(), chunk, chunk + got);
    }
    bytes.swap(content);
    return true;
}

bool PosixFileSystem::WriteFileAtomically(const std::string& path,
                                          const std::vector<std::uint8_t>& bytes) {
    std::string temporary = path + ".XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0)
        return false;  // also when the folder is missing: it is never created here

    bool ok = true;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // Best effort: only a member of the group may hand the file to it; otherwise the file
        // keeps the writer's group.
        [[maybe_unused]] const int grouped =
            ::fchown(file.Get(), static_cast<uid_t>(-1), old.st_gid);
        ok = ::fchmod(file.Get(), old.st_mode & 07777) == 0;
    } else {
        ok = ::fchmod(file.Get(), 0644) == 0;
    }
    ok = ok && WriteAll(file.Get(), bytes.data(), bytes.size());
    ok = ok && SyncDescriptor(file.Get());
    ok = file.Close() && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    return SyncFolder(FolderOf(path));
}

bool PosixFileSystem::Exists(const std::string& path) const {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace ink::platform::files
