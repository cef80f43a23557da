// The service's two settings files (user settings and factory defaults) as property-list trees
// kept in memory, and the typed access to the dictionary of one tablet model inside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace ink::host {

// A dictionary inside one of the settings trees. Opaque to callers; the tree owns it and a null
// value means "none". A reference stays valid until its tree is replaced by a new load or the
// store is destroyed, or until a setter or CreateSubDictionary replaces the dictionary itself in
// its parent.
struct PropertyListDictionary;
using PropertyListDictRef = PropertyListDictionary*;

// The settings folder and file names; the full path is root + folder + file.
inline constexpr std::string_view kSettingFolder = "/Library/Preferences/DEVadozu";
inline constexpr std::string_view kUserSettingFile = "/pelor.UserSetting.plist";
inline constexpr std::string_view kDefaultSettingFile = "/pelor.DefaultSetting.plist";

// A settings file larger than this, or nested deeper than this (the root dictionary is level 1;
// the files' own layout needs 6), is refused as unparseable. The XML writer and the tree's
// destructor recurse once per level, so an unbounded depth could exhaust the stack.
inline constexpr std::size_t kMaxSettingFileBytes = 16u * 1024u * 1024u;
inline constexpr std::size_t kMaxSettingNesting = 64;

// The class-wide half: the two files' locations and parsed trees. One object per service, made
// by the device center and passed to every CPropertyListFile; it frees both trees when destroyed.
// Not thread-safe: everything runs on the service's main run loop.
class CPropertyListStore {
  public:
    explicit CPropertyListStore(platform::FileSystem& files);
    ~CPropertyListStore();
    CPropertyListStore(const CPropertyListStore&) = delete;
    CPropertyListStore& operator=(const CPropertyListStore&) = delete;

    // Remembers root + kSettingFolder + kUserSettingFile as the user file (root is $INK_ROOT;
    // an empty root gives the absolute folder).
    void SetUserSettingFileName(const std::string& root);
    // Reads and parses the user file. No file name, or a file that cannot be read: false, the
    // previous tree stays. Otherwise the previous tree is released first; a file that cannot be
    // parsed, whose root is not a dictionary, or that breaks the limits above leaves no tree and
    // returns false.
    bool LoadUserSetting();
    // Writes the whole user tree in XML over the user file, atomically. False, with nothing
    // written, without a file name, without a tree, or when the user file does not exist (the
    // service never creates a settings file); otherwise the write's result.
    bool SaveUserSetting();

    void SetDefaultSettingFileName(const std::string& root);
    bool LoadDefaultSetting();

    // Empty when no file name was set.
    const std::string& UserSettingFileName() const { return m_UserSettingFileRef; }
    const std::string& DefaultSettingFileName() const { return m_DefaultSettingFileRef; }
    // Root dictionary of each tree, or none.
    PropertyListDictRef UserSettingRoot() const { return m_UserSettingPropertyListRef; }
    PropertyListDictRef DefaultSettingRoot() const { return m_DefaultSettingPropertyListRef; }

  private:
    platform::FileSystem& m_Files;
    std::string m_UserSettingFileRef;
    PropertyListDictRef m_UserSettingPropertyListRef = nullptr;  // owned
    std::string m_DefaultSettingFileRef;
    PropertyListDictRef m_DefaultSettingPropertyListRef = nullptr;  // owned
};

// One view on a tree: the user tree when m_bUserSetting is set, the default tree otherwise, and
// the dictionary of one tablet model inside it. Getters take none as the tree's root (the file's
// root, not the model dictionary); setters need a real dictionary.
//
// Getter conversions (a missing key returns false and leaves the output untouched):
// - GetIntValue: an integer in the signed 32-bit range, or a real with no fraction in that
//   range, reads exactly: true. Any other number reads as the nearest 32-bit value (a real
//   truncated toward zero, NaN as 0): false. A string reads as a decimal integer (leading
//   blanks and a sign allowed, reading stops at the first non-digit, too large saturates, no
//   digits gives 0): true. Anything else: 0, false.
// - GetFloatValue: any integer, and any real inside the 32-bit float range, reads as the
//   nearest float: true (a hand-written 0.97 has no exact binary form; values this class wrote
//   read back exactly). NaN or a real beyond the float range: 0 or the largest float of that
//   sign, false. A string reads as a decimal real (not a number, or beyond the float range,
//   gives 0): true. Anything else: 0, false.
// - GetCStringValue: a string that fits with its terminator (length < size) is copied: true.
//   A longer string: false, buffer unspecified. Anything else: false, buffer untouched.
class CPropertyListFile {
  public:
    explicit CPropertyListFile(CPropertyListStore& store) : m_Store(store) {}

    bool IsUserSetting() const { return m_bUserSetting; }
    void SetUserSetting(bool userSetting) { m_bUserSetting = userSetting; }

    // Opens the model dictionary "PL_%04X_%04X" (upper-case hex) in the root, creating it when
    // missing; none when there is no tree or the key holds another type.
    void SetRootDictionaryName(std::int32_t vendorId, std::int32_t productId);
    PropertyListDictRef RootDictionary() const { return m_RootDictRef; }
    static std::string ModelKey(std::int32_t vendorId, std::int32_t productId);

    // The dictionary under name in parent; created empty when the name is missing, none when it
    // holds another type (which is kept) or when there is no tree.
    PropertyListDictRef OpenSubDictionary(std::string_view name, PropertyListDictRef parent);
    // Puts a new empty dictionary under name in parent, replacing what was there; none without
    // a tree.
    PropertyListDictRef CreateSubDictionary(std::string_view name, PropertyListDictRef parent);
    // Number of keys in a dictionary (none: the root; 0 without a tree).
    std::size_t GetKeyCount(PropertyListDictRef dict) const;

    bool GetIntValue(PropertyListDictRef dict, std::string_view key, std::int32_t& value) const;
    bool GetFloatValue(PropertyListDictRef dict, std::string_view key, float& value) const;
    bool GetCStringValue(PropertyListDictRef dict, std::string_view key, char* buffer,
                         std::size_t bufferSize) const;

    // Each stores the value under key, replacing a value of any type, and returns whether the
    // key existed before. A null dictionary (or a null text) stores nothing and returns false.
    bool SetIntValue(PropertyListDictRef dict, std::string_view key, std::int32_t value);
    bool SetFloatValue(PropertyListDictRef dict, std::string_view key, float value);
    bool SetCStringValue(PropertyListDictRef dict, std::string_view key, const char* text);

  private:
    PropertyListDictRef TreeRoot() const;
    PropertyListDictRef Resolve(PropertyListDictRef dict) const {
        return dict != nullptr ? dict : TreeRoot();
    }

    CPropertyListStore& m_Store;
    PropertyListDictRef m_RootDictRef = nullptr;  // not owned
    bool m_bUserSetting = false;
};

}  // namespace ink::host
