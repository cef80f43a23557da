// Helpers of the settings tests: an in-memory file system and a temporary $INK_ROOT on disk.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "inkhost/settings/CPropertyListFile.h"
#include "platform/Files.h"

namespace ink::test {

// Files are keyed by the exact path string: there are no folders, and two spellings of one path
// are two files. Unlike the disk version, a write never fails for lack of a folder.
class MemoryFileSystem final : public platform::FileSystem {
  public:
    bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) const override {
        const auto found = m_Files.find(path);
        if (found == m_Files.end())
            return false;
        // Assigned only after the path is found, so a failed read leaves the caller's bytes alone,
        // as the POSIX tests also demand.
        bytes = found->second;
        return true;
    }
    bool WriteFileAtomically(const std::string& path,
                             const std::vector<std::uint8_t>& bytes) override {
        m_Files[path] = bytes;
        ++m_Writes;
        return true;
    }
    bool Exists(const std::string& path) const override { return m_Files.count(path) != 0; }

    // Seeds a file without raising m_Writes, so Writes() counts only the saves made through the
    // interface.
    void Put(const std::string& path, const std::string& text) {
        m_Files[path].assign(text.begin(), text.end());
    }
    // A missing file and an empty one both give an empty string; Exists() tells them apart.
    std::string Text(const std::string& path) const {
        const auto found = m_Files.find(path);
        return found == m_Files.end() ? std::string()
                                      : std::string(found->second.begin(), found->second.end());
    }
    void Remove(const std::string& path) { m_Files.erase(path); }
    int Writes() const { return m_Writes; }

  private:
    std::map<std::string, std::vector<std::uint8_t>> m_Files;
    int m_Writes = 0;
};

// A fresh root with the settings folder made; removed with everything in it.
class TemporaryRoot {
  public:
    TemporaryRoot() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ink-settings-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, hence the writable copy. On failure
        // the root is left empty, which the settings fixture checks in SetUp.
        m_Root = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        std::filesystem::create_directories(Folder());
    }
    ~TemporaryRoot() {
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(m_Root, ignored);
    }
    // A copy would delete the same folder a second time, possibly while the other object still
    // uses it.
    TemporaryRoot(const TemporaryRoot&) = delete;
    TemporaryRoot& operator=(const TemporaryRoot&) = delete;

    const std::string& Root() const { return m_Root; }
    // Plain concatenation: the constants must bring their own leading separators.
    std::string Folder() const { return m_Root + std::string(host::kSettingFolder); }
    std::string UserFile() const { return Folder() + std::string(host::kUserSettingFile); }

  private:
    std::string m_Root;
};

// "<?xml ...?><!DOCTYPE ...><plist version="1.0">" + body + "</plist>".
inline std::string PlistDocument(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

}  // namespace ink::test
