// Arbitrary bytes as the user settings file: load, open a few tablet models, read their
// settings through every getter, change some, save, and load the saved file again.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "inkhost/settings/CPropertyListFile.h"
#include "platform/Files.h"

namespace {

using ink::host::CPropertyListFile;
using ink::host::CPropertyListStore;
using ink::host::PropertyListDictRef;

// Keeps files as byte vectors keyed by the exact path string, so nothing reaches the disk. The map
// is public because the fuzz entry point plants the input there and later reads back what the
// store saved.
class MemoryFileSystem final : public ink::platform::FileSystem {
  public:
    // A path that was never written returns false and leaves `bytes` as it was.
    bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) const override {
        const auto found = m_Files.find(path);
        if (found == m_Files.end())
            return false;
        bytes = found->second;
        return true;
    }
    bool WriteFileAtomically(const std::string& path,
                             const std::vector<std::uint8_t>& bytes) override {
        m_Files[path] = bytes;
        return true;
    }
    bool Exists(const std::string& path) const override { return m_Files.count(path) != 0; }

    std::map<std::string, std::vector<std::uint8_t>> m_Files;
};

constexpr const char* kRoot = "/tmp/fuzz-settings";

// Asks for one key as an integer, a float and a string in turn, so at least some of the reads meet
// a stored type other than the one requested. The results are dropped; only the reading matters.
void ReadGroup(CPropertyListFile& file, PropertyListDictRef group, const char* key) {
    std::int32_t number = 0;
    float real = 0.0f;
    char text[100];
    file.GetIntValue(group, key, number);
    file.GetFloatValue(group, key, real);
    file.GetCStringValue(group, key, text, sizeof text);
    // A capacity of one leaves room for a terminator and no text, the tightest case for the copy.
    file.GetCStringValue(group, key, text, 1);
}

// Walks one model's settings, reading before writing so that the getters meet the loaded values.
// The root name has to be set before `RootDictionary` is asked for. References are passed on
// unchecked, so a group that the input lacks or holds as another type goes through the same calls.
void Exercise(CPropertyListFile& file, std::int32_t vendor, std::int32_t product) {
    file.SetRootDictionaryName(vendor, product);
    PropertyListDictRef model = file.RootDictionary();
    for (const char* key : {"ScreenId", "MouseRate", "WorkOrientation", "TabletMonitorNumber"})
        ReadGroup(file, model, key);
    PropertyListDictRef pen = file.OpenSubDictionary("PenInfo", model);
    ReadGroup(file, pen, "PressureLeft");
    PropertyListDictRef apps = file.OpenSubDictionary("AppList", model);
    ReadGroup(file, apps, "CurrentUseCount");
    ReadGroup(file, file.OpenSubDictionary("AppID0", apps), "ApplicationName");
    PropertyListDictRef buttons =
        file.OpenSubDictionary("PenButtonData", file.OpenSubDictionary("AppID0", model));
    const std::size_t entries = file.GetKeyCount(buttons);
    PropertyListDictRef entry = file.OpenSubDictionary("PData00", buttons);
    ReadGroup(file, entry, "ButtonFunction");
    ReadGroup(file, entry, "KeyStroke");
    // Reads with a null group rather than one taken from the tree.
    ReadGroup(file, nullptr, "PL_0ABC_00A1");

    file.SetIntValue(model, "MouseRate", static_cast<std::int32_t>(entries));
    file.SetFloatValue(pen, "PressureLeft", -0.25f);
    file.SetCStringValue(entry, "KeyStroke", "cmd+z");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryFileSystem files;
    CPropertyListStore store(files);
    store.SetUserSettingFileName(kRoot);
    files.m_Files[store.UserSettingFileName()].assign(data, data + size);
    if (!store.LoadUserSetting())
        return 0;

    CPropertyListFile file(store);
    file.SetUserSetting(true);
    Exercise(file, 0x0ABC, 0x00A1);
    Exercise(file, 0x1A2B, 0x00C1);
    // Takes two more ids from the input's own first four bytes, low byte first: BC 0A gives
    // 0x0ABC. The size check keeps these reads within the input.
    if (size >= 4)
        Exercise(file, data[0] | data[1] << 8, data[2] | data[3] << 8);

    // A tree that loaded must save, and what was saved must load again and save the same.
    if (!store.SaveUserSetting())
        __builtin_trap();
    // A copy, because the second save below replaces this map entry and the final comparison needs
    // the earlier bytes.
    const std::vector<std::uint8_t> saved = files.m_Files[store.UserSettingFileName()];
    if (saved.size() > ink::host::kMaxSettingFileBytes)
        return 0;  // indentation can grow a wide, deep file past the load limit
    // A new store shares only the file system with the first, so what it loads comes from the
    // saved bytes and not from a tree still in memory.
    CPropertyListStore again(files);
    again.SetUserSettingFileName(kRoot);
    if (!again.LoadUserSetting() || !again.SaveUserSetting())
        __builtin_trap();
    if (files.m_Files[again.UserSettingFileName()] != saved)
        __builtin_trap();
    return 0;
}
