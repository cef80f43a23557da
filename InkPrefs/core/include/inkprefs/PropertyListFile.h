// The panel-layout file of the settings GUI: one read-only XML property list whose root
// dictionary holds one "PL_%04X_%04X" dictionary per tablet model. Never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ink::prefs {

// An opaque dictionary node of the loaded file; nullptr is "none".
using PlistDict = void*;

class CPropertyListFile {
  public:
    CPropertyListFile() = default;
    ~CPropertyListFile();
    CPropertyListFile(const CPropertyListFile&) = delete;
    CPropertyListFile& operator=(const CPropertyListFile&) = delete;

    // Remembers where the file lives; Load reads it.
    void SetDriverConfigFileName(std::string path) { m_FileRef = std::move(path); }
    // Reads the whole file and parses it; whether a property list with a dictionary root
    // resulted. A missing or broken file leaves no list (every lookup answers none).
    bool Load();
    // The same from bytes already in memory (the GUI's compiled-in resource).
    bool LoadFromBytes(const std::string& bytes);
    bool IsLoaded() const { return m_PropertyListRef != nullptr; }

    // m_DevRootDictRef = the root's dictionary under "PL_%04X_%04X", or none.
    void SetRootDictionaryName(std::uint16_t idVendor, std::uint16_t idProduct);
    PlistDict DevRootDict() const { return m_DevRootDictRef; }

    // The dictionary under `key` in `dict` (the root when none), or none.
    PlistDict OpenSubDictionary(const std::string& key, PlistDict dict) const;
    // Number of keys of a dictionary (0 for none).
    std::size_t DictionarySize(PlistDict dict) const;
    // A number (as signed 32-bit) or a numeric string (its leading decimal integer): true.
    // Absent: false, value untouched. Another type: false, value 0.
    bool GetIntValue(PlistDict dict, const std::string& key, std::int32_t& value) const;
    // A string: copied NUL-terminated into `buffer`, answering whether it fit. Another type:
    // true without writing. Absent: false.
    bool GetCStringValue(PlistDict dict, const std::string& key, char* buffer,
                         std::size_t capacity) const;

  private:
    void* Lookup(PlistDict dict, const std::string& key) const;
    void Release();

    std::string m_FileRef;
    void* m_PropertyListRef = nullptr;
    PlistDict m_DevRootDictRef = nullptr;
};

}  // namespace ink::prefs
