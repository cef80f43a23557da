/*
 * Reads the update settings, builds the paths of the download folder, archive and package, and
 * does the file work an update needs before unpacking. Archive and package names come from one
 * helper, so they differ only in the suffix.
 */
#include "inkprefs/update/UpdateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace ink::prefs {

UpdateSettings UpdateSettings::FromConfig(const platform::Config& config, const std::string& root,
                                          const std::string& home) {
    UpdateSettings s;
    s.host = config.Get("UPDATE_HOST", "www.inkdriver.example");
    s.publicKeyPath =
        config.Get("UPDATE_PUBLIC_KEY", root + "/" + INK_UPDATE_SUPPORT_DIR + "/update-key.pem");
    // The default becomes three words: the program to start and its first two arguments.
    s.installer = SplitCommand(config.Get("UPDATE_INSTALLER", "/usr/bin/pkexec /usr/bin/dpkg -i"));
    s.removerProgram =
        config.Get("REMOVER_PROGRAM", root + "/" + INK_UPDATE_APPS_DIR + "/InkRemover");
    s.homeFolder = home;
    return s;
}

// Splits at spaces and tabs, and runs of them give no empty words. Quotes have no special meaning,
// so a path with a space is split in two. An empty command gives an empty list, which
// PackageDownloaded refuses.
std::vector<std::string> SplitCommand(std::string_view command) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && (command[i] == ' ' || command[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < command.size() && command[i] != ' ' && command[i] != '\t')
            ++i;
        if (i > start)
            words.emplace_back(command.substr(start, i - start));
    }
    return words;
}

std::string DownloadFolder(const std::string& home) {
    char text[4096];
    std::snprintf(text, sizeof text, "%s/Downloads/VIDavoviZuride", home.c_str());
    return text;
}

namespace {

std::string VersionedName(const std::string& folder, int v, const char* suffix) {
    char text[4096];
    std::snprintf(text, sizeof text, "%s/VIDavoviZuride_Mac%d.%d.%d.%d.mpkg%s", folder.c_str(),
                  v / 1000, (v / 100) % 10, (v / 10) % 10, v % 10, suffix);
    return text;
}

}  // namespace

std::string ArchivePath(const std::string& folder, int version) {
    return VersionedName(folder, version, ".zip");
}

std::string PackagePath(const std::string& folder, int version) {
    return VersionedName(folder, version, "");
}

bool RecreateFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // remove_all removes a link itself, not what it points to, and never descends through one.
    if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found) {
        fs::remove_all(folder, ec);
        if (ec)
            return false;
    }
    // Makes only the last folder, so its parent must exist. It fails if something has appeared at
    // the path again.
    return ::mkdir(folder.c_str(), 0755) == 0;
}

// Writes a temporary file and renames it, so `path` holds either its former content or the
// complete new one.
bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    // In the same folder as the target, since rename cannot cross file systems.
    const std::string temporary = path + ".part";
    ::unlink(temporary.c_str());
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // The call stands before `&& ok` here and below, so close runs even after a failed write and
    // the descriptor is not leaked. Syncing before the rename keeps the new name from pointing to
    // data not yet stored.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

}  // namespace ink::prefs
