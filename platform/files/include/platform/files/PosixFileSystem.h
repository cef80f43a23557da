// Settings-file access over POSIX calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace ink::platform::files {

// Reads refuse anything but regular files (a FIFO or device would never end). Writes go to
// "<path>.XXXXXX" in the target's own folder, are flushed with fsync, take over the old file's
// permission bits (and, when the caller may, its group, so a group-writable settings folder stays
// usable by every tablet user), are renamed over the target, and the folder is flushed so the
// rename itself survives a power loss. A brand-new file gets mode 0644.
class PosixFileSystem final : public FileSystem {
  public:
    bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) const override;
    // The rename is the commit point. A failure before it removes the temporary file and leaves
    // the old file untouched; a failed flush of the folder after it still returns false (the new
    // content is in place but its durability is unknown), except on file systems that cannot
    // flush a folder at all (EINVAL), where the rename alone counts.
    bool WriteFileAtomically(const std::string& path,
                             const std::vector<std::uint8_t>& bytes) override;
    bool Exists(const std::string& path) const override;
};

}  // namespace ink::platform::files
