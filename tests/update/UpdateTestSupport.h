// Test fixtures of the update checker: zip archives and Ed25519 keys made at test time, and a
// temporary folder.
#pragma once

#include <string>
#include <vector>

namespace ink::prefs::test {

struct ZipEntry {
    std::string name;
    std::string data;
    unsigned mode = 0;  // Unix mode with its type bits (S_IFREG | 0644...); 0: none recorded
    const char* password = nullptr;
};

// The bytes of a zip archive holding `entries` in order (deflated).
std::string MakeZip(const std::vector<ZipEntry>& entries);

struct TestKey {
    std::string privatePem;
    std::string publicPem;
};
TestKey GenerateEd25519Key();
// The 64-byte Ed25519 signature of `data`.
std::string SignEd25519(const std::string& data, const std::string& privatePem);

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_Path; }

  private:
    std::string m_Path;
};

void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
// Every path below `folder`, relative and sorted, links not followed ("a", "a/b", ...).
std::vector<std::string> ListTree(const std::string& folder);

}  // namespace ink::prefs::test
