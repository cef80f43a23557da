// The local side of an update: its settings, the download folder and the names of the files
// of a version in it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Environment.h"

namespace ink::prefs {

// Largest archive and signature taken from the server (the download is stopped beyond).
inline constexpr std::size_t kMaxArchiveBytes = 512u * 1024u * 1024u;
inline constexpr std::size_t kMaxSignatureBytes = 1024;

// The configuration values of the update checker (docs/update.md).
struct UpdateSettings {
    std::string host;                    // UPDATE_HOST: the version file's host (and port)
    std::string publicKeyPath;           // UPDATE_PUBLIC_KEY: PEM file of the Ed25519 release key
    std::vector<std::string> installer;  // UPDATE_INSTALLER, split at blanks; + package path
    std::string removerProgram;          // REMOVER_PROGRAM: absolute path of InkRemover
    std::string homeFolder;              // the user's home ($HOME)

    // `root` is $INK_ROOT; `home` the user's home folder.
    static UpdateSettings FromConfig(const platform::Config& config, const std::string& root,
                                     const std::string& home);
};

// The words of a command line separated by blanks (no quoting: paths hold no blanks).
std::vector<std::string> SplitCommand(std::string_view command);

// "%@/Downloads/VIDavoviZuride" with the home folder.
std::string DownloadFolder(const std::string& home);
// "<folder>/VIDavoviZuride_Mac%d.%d.%d.%d.mpkg.zip" and
// "<folder>/VIDavoviZuride_Mac%d.%d.%d.%d.mpkg".
std::string ArchivePath(const std::string& folder, int version);
std::string PackagePath(const std::string& folder, int version);

// Removes `folder` with its contents if it exists (a link in its place is removed, never
// followed) and creates it again; its parent must exist. False when it cannot.
bool RecreateFolder(const std::string& folder);

// Writes `bytes` to a temporary file next to `path`, then renames it onto `path`.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace ink::prefs
