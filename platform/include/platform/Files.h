// Whole-file reads and atomic whole-file writes (settings files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ink::platform {

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // Reads the whole file. False when it is missing or unreadable (`bytes` then unchanged).
    virtual bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) const = 0;
    // Replaces the file as one step: a temporary file in the same folder, written, flushed to
    // disk and renamed over the old one. On any failure the old file stays whole, the
    // temporary file is removed and the result is false. Never creates a missing folder.
    virtual bool WriteFileAtomically(const std::string& path,
                                     const std::vector<std::uint8_t>& bytes) = 0;
    virtual bool Exists(const std::string& path) const = 0;
};

}  // namespace ink::platform
