/*
 * Unpacks a ZIP archive held in memory into an existing folder, in two passes. Survey first walks
 * the whole directory of the archive and checks names, kinds, declared sizes and link targets, so
 * that a bad entry found there stops the work before anything is written. ExtractArchive then goes
 * through the collected entries: folders and files in archive order, symbolic links in a second
 * loop. WriteFile counts the real sizes again, because the declared ones are only what the archive
 * says of itself. The first error ends the run and is returned with the entry it concerns; what
 * the second pass wrote until then stays on disk.
 */
#include "inkprefs/update/ArchiveExtractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace ink::prefs {

namespace {

// Survey's name buffer is one byte larger than this, and longer names are refused, not shortened.
constexpr std::size_t kMaxNameBytes = 1024;
constexpr std::size_t kMaxComponents = 64;
constexpr std::size_t kMaxLinkBytes = 1024;
constexpr std::size_t kChunkBytes = 64 * 1024;

// Host systems of the "version made by" field whose external attributes carry a Unix mode.
constexpr unsigned long kHostUnix = 3;
constexpr unsigned long kHostDarwin = 19;

// ---- the archive read from memory through minizip's file functions ----

struct MemoryStream {
    // Not owned: the bytes must stay valid as long as the Archive that reads them.
    const char* data = nullptr;
    ZPOS64_T size = 0;
    // Never greater than size. MemoryRead and MemorySeek both keep this, so the subtractions size
    // - position cannot wrap.
    ZPOS64_T position = 0;
};

// The file name is ignored, since there is only one stream. It arrives as the opaque pointer and
// is handed back as the handle that the other callbacks receive as `s`.
voidpf ZCALLBACK MemoryOpen(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0)
        return nullptr;
    auto* stream = static_cast<MemoryStream*>(opaque);
    stream->position = 0;
    return stream;
}

// Near the end fewer bytes are given than asked for: with 10 left, a request for 64 returns 10 and
// the next one returns 0.
uLong ZCALLBACK MemoryRead(voidpf, voidpf s, void* buffer, uLong size) {
    auto* stream = static_cast<MemoryStream*>(s);
    const ZPOS64_T left = stream->size - stream->position;
    const auto n = static_cast<uLong>(std::min<ZPOS64_T>(size, left));
    std::memcpy(buffer, stream->data + stream->position, n);
    stream->position += n;
    return n;
}

uLong ZCALLBACK MemoryWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK MemoryTell(voidpf, voidpf s) {
    return static_cast<MemoryStream*>(s)->position;
}

long ZCALLBACK MemorySeek(voidpf, voidpf s, ZPOS64_T offset, int origin) {
    auto* stream = static_cast<MemoryStream*>(s);
    // The start from which the offset counts. It is 0, the position or the size, so it is never
    // beyond the end.
    ZPOS64_T base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = stream->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = stream->size;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // Compared by subtraction, because base + offset could overflow. With size 100 and position
    // 40, a relative offset of 60 reaches the end and is accepted, and 61 is refused. A refused
    // seek leaves the position as it was.
    if (offset > stream->size - base)
        return -1;
    stream->position = base + offset;
    return 0;
}

// Nothing to release: the stream is a member of Archive and the bytes belong to the caller.
int ZCALLBACK MemoryClose(voidpf, voidpf) {
    return 0;
}
int ZCALLBACK MemoryError(voidpf, voidpf) {
    return 0;
}

// Owns the minizip handle for an archive in memory. It cannot be copied: the handle keeps a
// pointer to this object's m_Stream, and a second owner would close the handle twice.
class Archive {
  public:
    explicit Archive(std::string_view bytes) {
        m_Stream.data = bytes.data();
        m_Stream.size = bytes.size();
        zlib_filefunc64_def functions{};
        functions.zopen64_file = MemoryOpen;
        functions.zread_file = MemoryRead;
        functions.zwrite_file = MemoryWrite;
        functions.ztell64_file = MemoryTell;
        functions.zseek64_file = MemorySeek;
        functions.zclose_file = MemoryClose;
        functions.zerror_file = MemoryError;
        functions.opaque = &m_Stream;
        // The name is a placeholder that MemoryOpen ignores. The result is null when minizip finds
        // no readable ZIP directory, so get() must be tested before use.
        m_File = unzOpen2_64("archive", &functions);
    }
    ~Archive() {
        if (m_File)
            unzClose(m_File);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile get() const { return m_File; }

  private:
    MemoryStream m_Stream;
    unzFile m_File = nullptr;
};

// ---- names ----

enum class Kind { File, Folder, Link };

// What Survey learns about one entry and the second pass needs to create it.
struct Entry {
    // Lets WriteFile return straight to this entry after the survey has moved past it.
    unz64_file_pos position{};
    Kind kind = Kind::File;
    std::vector<std::string> parts;  // path below the folder, no ".", "..", or empty parts
    bool executable = false;
    std::string linkTarget;
    // The name as stored in the archive, kept for error reports; paths on disk are built from
    // `parts`.
    std::string name;
};

// The parts of a relative path, or false when it is absolute, climbs with "..", holds a
// backslash or a NUL, or names nothing.
bool SplitRelative(const std::string& name, std::vector<std::string>& parts) {
    parts.clear();
    if (name.empty() || name.size() > kMaxNameBytes || name.front() == '/')
        return false;
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    // The `<=` lets a trailing slash give one last empty part, which is dropped like the others.
    // "a/./b//c/" becomes a, b, c, while "a/../b" is refused even though it would stay inside.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    // "." and "./" leave no parts and are refused here. Callers may therefore rely on at least one
    // part, and ExtractArchive does when it subtracts one from the count.
    return !parts.empty() && parts.size() <= kMaxComponents;
}

// A link may only point down from its own folder: relative, without "..". Since every link of
// the archive obeys this, no chain of links can leave the download folder.
bool SafeLinkTarget(const std::string& target) {
    // The parts are needed only for the check; symlink later receives the target text unchanged. A
    // target of "." is refused too, since it names nothing.
    std::vector<std::string> parts;
    return target.size() <= kMaxLinkBytes && SplitRelative(target, parts);
}

// Uses only the first `count` parts: folder "/d" with a, b, c and count 2 gives "/d/a/b". A count
// of 0 gives the folder itself.
std::string Join(const std::string& folder, const std::vector<std::string>& parts,
                 std::size_t count) {
    std::string path = folder;
    for (std::size_t i = 0; i < count; ++i)
        path += "/" + parts[i];
    return path;
}

// Makes the first `count` parts as folders below `folder`; an existing part must be a real
// folder, not a link or a file.
bool MakeFolders(const std::string& folder, const std::vector<std::string>& parts,
                 std::size_t count) {
    // Goes from the top down, since each mkdir needs its parent. It starts at 1 because the base
    // folder must already exist.
    for (std::size_t i = 1; i <= count; ++i) {
        const std::string path = Join(folder, parts, i);
        struct stat st {};
        // lstat does not follow links. With stat, a link to a folder would pass as a folder and
        // later files would be written wherever it points.
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        // errno is still the one from lstat here: only a missing path is created, and other
        // errors, such as a denied search, end the work.
        if (errno != ENOENT || ::mkdir(path.c_str(), 0755) != 0)
            return false;
    }
    return true;
}

// Takes the result by value, so the counts reached so far are returned together with the error.
ExtractResult Fail(ExtractResult result, ExtractError error, const std::string& entry) {
    result.error = error;
    result.entry = entry;
    return result;
}

// Reads a link's target (small: the size was checked) and checks its CRC.
bool ReadLinkTarget(unzFile file, std::string& target) {
    if (unzOpenCurrentFile(file) != UNZ_OK)
        return false;
    // One byte more than allowed, to tell a target that just fits from one that is too long: 1024
    // bytes leave a byte free, and 1025 fill the buffer and are refused.
    char buffer[kMaxLinkBytes + 1];
    std::size_t length = 0;
    for (;;) {
        const int n = unzReadCurrentFile(file, buffer + length,
                                         static_cast<unsigned>(sizeof buffer - length));
        if (n < 0) {
            unzCloseCurrentFile(file);
            return false;
        }
        if (n == 0)
            break;
        length += static_cast<std::size_t>(n);
        if (length == sizeof buffer) {
            unzCloseCurrentFile(file);
            return false;
        }
    }
    // minizip reports a CRC mismatch on closing, once all data was read. The target is therefore
    // handed out only after a successful close.
    if (unzCloseCurrentFile(file) != UNZ_OK)
        return false;
    target.assign(buffer, length);
    return true;
}

// First pass: every entry's name, kind, link target and declared size, before any write.
ExtractResult Survey(unzFile file, const ExtractLimits& limits, std::vector<Entry>& entries) {
    ExtractResult result;
    std::uint64_t declaredTotal = 0;
    int rc = unzGoToFirstFile(file);
    while (rc == UNZ_OK) {
        // Tested before the entry is read: with a limit of 10, the eleventh entry is refused and
        // the list never grows past 10.
        if (entries.size() + 1 > limits.maxEntries)
            return Fail(result, ExtractError::TooManyEntries, {});
        unz_file_info64 info{};
        char name[kMaxNameBytes + 1];
        if (unzGetCurrentFileInfo64(file, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return Fail(result, ExtractError::Corrupt, {});
        // minizip copies only as much as fits but gives the full length, so a longer name is known
        // here only in part. The part read is reported.
        if (info.size_filename > kMaxNameBytes)
            return Fail(result, ExtractError::UnsafeName, std::string(name, kMaxNameBytes));
        Entry entry;
        // The length comes from the directory and not from a search for the terminator. A NUL
        // inside the name thus stays in it and SplitRelative can refuse it.
        entry.name.assign(name, info.size_filename);
        if (!SplitRelative(entry.name, entry.parts))
            return Fail(result, ExtractError::UnsafeName, entry.name);

        // The high byte names the host system: 0x0314 gives 3.
        const unsigned long host = info.version >> 8;
        // The Unix mode is the upper half: 0x81ED0000 gives 0x81ED, octal 100755, a regular file
        // that is executable. For other hosts the mode is 0, so only a trailing slash tells a
        // folder from a file and nothing is marked executable.
        const unsigned long mode =
            (host == kHostUnix || host == kHostDarwin) ? (info.external_fa >> 16) & 0xFFFFu : 0;
        const unsigned long type = mode & S_IFMT;
        // The link test comes first, so a link stays a link whatever its name looks like. Devices,
        // pipes and sockets match no branch and are refused.
        if (type == S_IFLNK)
            entry.kind = Kind::Link;
        else if (type == S_IFDIR || entry.name.back() == '/')
            entry.kind = Kind::Folder;
        else if (type == 0 || type == S_IFREG)
            entry.kind = Kind::File;
        else
            return Fail(result, ExtractError::SpecialEntry, entry.name);
        entry.executable = (mode & 0111u) != 0;
        if ((info.flag & 1u) != 0)
            return Fail(result, ExtractError::SpecialEntry, entry.name);  // encrypted
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
            return Fail(result, ExtractError::Corrupt, entry.name);
        // An early refusal by declared size. Folders carry no data and are left out; links count
        // here, although only files count towards the real total in WriteFile.
        if (entry.kind != Kind::Folder) {
            if (info.uncompressed_size > limits.maxEntryBytes)
                return Fail(result, ExtractError::EntryTooLarge, entry.name);
            declaredTotal += info.uncompressed_size;
            if (declaredTotal > limits.maxTotalBytes)
                return Fail(result, ExtractError::TotalTooLarge, entry.name);
        }
        // Targets are read during the survey, so that one bad link stops the update before the
        // first write.
        if (entry.kind == Kind::Link) {
            if (!ReadLinkTarget(file, entry.linkTarget))
                return Fail(result, ExtractError::Corrupt, entry.name);
            if (!SafeLinkTarget(entry.linkTarget))
                return Fail(result, ExtractError::UnsafeLink, entry.name);
        }
        if (unzGetFilePos64(file, &entry.position) != UNZ_OK)
            return Fail(result, ExtractError::Corrupt, entry.name);
        entries.push_back(std::move(entry));
        rc = unzGoToNextFile(file);
    }
    // Only the end-of-list code is a normal end; another code means the directory broke off, and
    // the entries gathered so far must not be used.
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        return Fail(result, ExtractError::Corrupt, {});
    return result;
}

// write may take only part of the data, so the loop goes on from where it stopped. An interrupted
// call is repeated. A result of 0 counts as failure, otherwise the loop might never end.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Unpacks one file; counts its real size against the limits.
ExtractError WriteFile(unzFile file, const Entry& entry, const std::string& path,
                       const ExtractLimits& limits, ExtractResult& result) {
    if (unzGoToFilePos64(file, &entry.position) != UNZ_OK || unzOpenCurrentFile(file) != UNZ_OK)
        return ExtractError::Corrupt;
    // A new file, never an existing one written through (a link or another name of it).
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        unzCloseCurrentFile(file);
        return ExtractError::WriteFailed;
    }
    // O_EXCL makes the call fail if something appeared at the path after the unlink. The file
    // stays private to its owner until its content is complete. When two entries have the same
    // name, the later one replaces the earlier.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        unzCloseCurrentFile(file);
        return ExtractError::WriteFailed;
    }
    ExtractError error = ExtractError::None;
    std::vector<char> buffer(kChunkBytes);
    std::uint64_t entryBytes = 0;
    for (;;) {
        const int n = unzReadCurrentFile(file, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            error = ExtractError::Corrupt;
            break;
        }
        if (n == 0)
            break;
        entryBytes += static_cast<std::uint64_t>(n);
        // Both limits are tested before the chunk is written, so the data on disk never exceeds
        // them.
        if (entryBytes > limits.maxEntryBytes) {
            error = ExtractError::EntryTooLarge;
            break;
        }
        // result.bytes runs over all files: with a total limit of 100 and 90 written, a chunk of
        // 10 is accepted and one of 11 is refused.
        if (result.bytes + static_cast<std::uint64_t>(n) > limits.maxTotalBytes) {
            error = ExtractError::TotalTooLarge;
            break;
        }
        if (!WriteAll(fd, buffer.data(), static_cast<std::size_t>(n))) {
            error = ExtractError::WriteFailed;
            break;
        }
        result.bytes += static_cast<std::uint64_t>(n);
    }
    // The final mode is set on the open file, where the umask has no effect. Other mode bits from
    // the archive, such as set-user-ID, are not carried over.
    if (error == ExtractError::None && ::fchmod(fd, entry.executable ? 0755 : 0644) != 0)
        error = ExtractError::WriteFailed;
    // close can report a late write error. An earlier error is kept, as it is the cause.
    if (::close(fd) != 0 && error == ExtractError::None)
        error = ExtractError::WriteFailed;
    // The CRC is checked when the whole entry was read.
    if (unzCloseCurrentFile(file) != UNZ_OK && error == ExtractError::None)
        error = ExtractError::Corrupt;
    return error;
}

}  // namespace

// `folder` must exist and be a real folder, not a link, since MakeFolders checks and creates only
// what lies below it. The archive bytes are read during the whole call.
ExtractResult ExtractArchive(std::string_view archiveBytes, const std::string& folder,
                             const ExtractLimits& limits) {
    ExtractResult result;
    struct stat st {};
    if (folder.empty() || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Fail(result, ExtractError::NotAnArchive, {});
    Archive archive(archiveBytes);
    if (!archive.get())
        return Fail(result, ExtractError::NotAnArchive, {});

    std::vector<Entry> entries;
    result = Survey(archive.get(), limits, entries);
    if (!result.ok())
        return result;

    for (const Entry& entry : entries) {
        if (entry.kind == Kind::Link)
            continue;
        // A folder entry needs all its parts, a file only those above it: for the file "a/b/c.txt"
        // the folders a and a/b are made.
        const std::size_t folders =
            entry.kind == Kind::Folder ? entry.parts.size() : entry.parts.size() - 1;
        if (!MakeFolders(folder, entry.parts, folders))
            return Fail(result, ExtractError::WriteFailed, entry.name);
        if (entry.kind == Kind::File) {
            const ExtractError error =
                WriteFile(archive.get(), entry, Join(folder, entry.parts, entry.parts.size()),
                          limits, result);
            if (error != ExtractError::None)
                return Fail(result, error, entry.name);
        }
        ++result.files;
    }
    // Links last, so that no file above was written through one of them.
    for (const Entry& entry : entries) {
        if (entry.kind != Kind::Link)
            continue;
        const std::string path = Join(folder, entry.parts, entry.parts.size());
        // A link below an earlier link is refused: if "a" is already a link, MakeFolders stops at
        // it for "a/b". symlink itself fails when the name exists, so a link never replaces a file
        // or another link.
        if (!MakeFolders(folder, entry.parts, entry.parts.size() - 1) ||
            ::symlink(entry.linkTarget.c_str(), path.c_str()) != 0)
            return Fail(result, ExtractError::WriteFailed, entry.name);
        ++result.files;
    }
    return result;
}

const char* ExtractErrorName(ExtractError error) {
    switch (error) {
        case ExtractError::None:
            return "none";
        case ExtractError::NotAnArchive:
            return "not an archive";
        case ExtractError::TooManyEntries:
            return "too many entries";
        case ExtractError::UnsafeName:
            return "unsafe entry name";
        case ExtractError::UnsafeLink:
            return "unsafe link";
        case ExtractError::SpecialEntry:
            return "special or encrypted entry";
        case ExtractError::EntryTooLarge:
            return "entry too large";
        case ExtractError::TotalTooLarge:
            return "archive too large";
        case ExtractError::Corrupt:
            return "corrupt archive";
        case ExtractError::WriteFailed:
            return "cannot write";
    }
    // Reached only for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new error lacks its text.
    return "unknown";
}

}  // namespace ink::prefs
