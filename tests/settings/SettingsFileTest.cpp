// The store over real files: the XML written, its reading by another plist reader, atomic
// replacement, and the POSIX file access underneath.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "inkhost/settings/CPropertyListFile.h"
#include "platform/files/PosixFileSystem.h"

namespace ink::host {
namespace {

using platform::files::PosixFileSystem;
using test::PlistDocument;
using test::TemporaryRoot;

// Binary mode returns the bytes exactly as stored, which the byte-for-byte comparisons below
// depend on. A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the next call reads it.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The iterator skips "." and ".." but lists other dot files, so a leftover hidden temporary file
// would show up. Its order is unspecified; the callers expect one name at most and need no
// sorting.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

struct IntCase {
    const char* key;
    std::int32_t value;
};
struct FloatCase {
    const char* key;
    float value;
};

const IntCase kInts[] = {{"left", -1280},
                         {"zero", 0},
                         {"min", std::numeric_limits<std::int32_t>::min()},
                         {"max", std::numeric_limits<std::int32_t>::max()}};
// These values expose a writer with too few digits: 1e-7f printed with six decimals becomes
// 0.000000, and a third needs nine significant digits to come back as the same float.
const FloatCase kFloats[] = {{"kX", 0.97f},
                             {"kY", 1.04f},
                             {"third", 1.0f / 3.0f},
                             {"tiny", 1e-7f},
                             {"subnormal", std::numeric_limits<float>::denorm_min()},
                             {"largest", std::numeric_limits<float>::max()},
                             {"negative", -2.5f}};
constexpr const char* kText = "Caf\xc3\xa9 <&> \"q\"";
// Bytes that no XML document can hold (a control character, a stray byte, a truncated, a
// surrogate and an overlong sequence) are dropped; well-formed characters stay.
constexpr const char* kRawText =
    "a\x01\xff\xe2\x82 \xed\xa0\x80\xc0\xaf\xe2\x82\xac\xf0\x9f\x98\x80\tz";
// In kRawText, 01 and FF go; E2 82 is cut short by the space, so the two bytes go and the space
// stays; ED A0 80 (a surrogate) and C0 AF (an overlong slash) go. The euro sign, the emoji and the
// tab, which XML allows, remain.
constexpr const char* kCleanText = "a \xe2\x82\xac\xf0\x9f\x98\x80\tz";

class SettingsFileTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running without a usable folder. The empty
    // dictionary gives the store a file to load and later replace, because saving does not create
    // a missing one.
    void SetUp() override {
        ASSERT_FALSE(m_Root.Root().empty());
        WriteText(m_Root.UserFile(), PlistDocument("<dict/>"));
    }

    // Loads the user file, writes the cases into model 0ABC/00A1 and saves.
    bool WriteCases() {
        // The store receives the root, not the file's path. Loading comes before any value is set,
        // and the dictionary name must be chosen before RootDictionary() is asked for it.
        m_Store.SetUserSettingFileName(m_Root.Root());
        if (!m_Store.LoadUserSetting())
            return false;
        m_File.SetUserSetting(true);
        m_File.SetRootDictionaryName(0x0ABC, 0x00A1);
        PropertyListDictRef model = m_File.RootDictionary();
        for (const IntCase& c : kInts)
            m_File.SetIntValue(model, c.key, c.value);
        for (const FloatCase& c : kFloats)
            m_File.SetFloatValue(model, c.key, c.value);
        m_File.SetCStringValue(model, "text", kText);
        m_File.SetCStringValue(model, "raw", kRawText);
        // The returned reference is dropped on purpose: opening the sub-dictionary is enough to
        // create it, and it is saved as an empty dictionary.
        m_File.OpenSubDictionary("PenInfo", model);
        return m_Store.SaveUserSetting();
    }

    // Declaration order matters: the store is built from m_Files and m_File from the store.
    // Destruction runs in reverse, so the folder on disk is removed last.
    TemporaryRoot m_Root;
    PosixFileSystem m_Files;
    CPropertyListStore m_Store{m_Files};
    CPropertyListFile m_File{m_Store};
};

TEST_F(SettingsFileTest, ValuesRoundTripExactlyThroughTheFile) {
    ASSERT_TRUE(WriteCases());

    // A second store has nothing in memory from WriteCases(), so what it returns must have come
    // from the file.
    CPropertyListStore reloaded(m_Files);
    reloaded.SetUserSettingFileName(m_Root.Root());
    ASSERT_TRUE(reloaded.LoadUserSetting());
    CPropertyListFile file(reloaded);
    file.SetUserSetting(true);
    file.SetRootDictionaryName(0x0ABC, 0x00A1);
    PropertyListDictRef model = file.RootDictionary();
    for (const IntCase& c : kInts) {
        std::int32_t value = 0;
        // The return value is checked as well as the number, because for the "zero" case the
        // initial 0 would match even if the key were not found.
        EXPECT_TRUE(file.GetIntValue(model, c.key, value)) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    for (const FloatCase& c : kFloats) {
        float value = 0.0f;
        EXPECT_TRUE(file.GetFloatValue(model, c.key, value)) << c.key;
        // Comparing bit patterns allows no tolerance. An error of one step in the last place shows
        // as integers differing by one, where printed floats could look alike.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.value))
            << c.key;
    }
    char text[100];
    EXPECT_TRUE(file.GetCStringValue(model, "text", text, sizeof text));
    EXPECT_STREQ(text, kText);
    EXPECT_TRUE(file.GetCStringValue(model, "raw", text, sizeof text));
    EXPECT_STREQ(text, kCleanText);
    EXPECT_EQ(file.GetKeyCount(file.OpenSubDictionary("PenInfo", model)), 0u);
}

TEST_F(SettingsFileTest, WrittenFileIsThePublishedXmlFormat) {
    ASSERT_TRUE(WriteCases());
    const std::string xml = ReadText(m_Root.UserFile());
    // The header runs up to the value of "left", so that entry has to stay first in kInts. Sorting
    // by bytes would put "PenInfo" ahead of it; the expected order is that of insertion.
    const std::string header =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>PL_0ABC_00A1</key>\n"
        "\t<dict>\n"
        "\t\t<key>left</key>\n"
        "\t\t<integer>-1280</integer>\n";
    EXPECT_EQ(xml.substr(0, header.size()), header);
    EXPECT_NE(xml.find("\t\t<key>PenInfo</key>\n\t\t<dict/>\n"), std::string::npos);
    EXPECT_NE(xml.find("<string>Caf\xc3\xa9 &lt;&amp;&gt; \"q\"</string>"), std::string::npos);
    const std::string trailer = "\t</dict>\n</dict>\n</plist>\n";
    // Sizes are unsigned, so without this fatal check a file shorter than the trailer would make
    // the subtraction below wrap and substr throw.
    ASSERT_GE(xml.size(), trailer.size());
    EXPECT_EQ(xml.substr(xml.size() - trailer.size()), trailer);
}

// Another property-list implementation (Python's plistlib) reads the file unchanged.
TEST_F(SettingsFileTest, PythonPlistlibReadsTheSameValues) {
    // The command fails both when the interpreter is absent and when the import does not work;
    // either way the test is skipped, not failed.
    if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with plistlib is not available";
    ASSERT_TRUE(WriteCases());

    // Builds a Python dict literal, starting {'left': -1280, 'zero': 0, and so on. Python compares
    // dicts without regard to order, so this test does not check key order.
    std::string expected = "{";
    for (const IntCase& c : kInts)
        expected += "'" + std::string(c.key) + "': " + std::to_string(c.value) + ", ";
    for (const FloatCase& c : kFloats) {
        char hex[64];
        // %a is exact, for example -0x1.4p+1 for -2.5f. Python reads reals as doubles, so the file
        // must carry enough digits to hit the widened float: a plain 0.97 would not equal 0.97f.
        std::snprintf(hex, sizeof hex, "%a", static_cast<double>(c.value));
        expected += "'" + std::string(c.key) + "': float.fromhex('" + hex + "'), ";
    }
    // The doubled backslashes leave the escapes for Python to decode, which keeps the script pure
    // ASCII.
    expected += "'text': 'Caf\\u00e9 <&> \"q\"', 'raw': 'a \\u20ac\\U0001f600\\tz', 'PenInfo': {}}";
    const std::string script = m_Root.Root() + "/check.py";
    WriteText(script,
              "import plistlib, sys\n"
              "with open(sys.argv[1], 'rb') as f:\n"
              "    tree = plistlib.load(f, fmt=plistlib.FMT_XML)\n"
              "model = tree['PL_0ABC_00A1']\n"
              "expected = " +
                  expected +
                  "\n"
                  "if list(tree) != ['PL_0ABC_00A1'] or model != expected:\n"
                  "    print('read:', tree, '\\nexpected:', expected)\n"
                  "    sys.exit(1)\n");
    // The quotes keep a path with spaces in one piece. The result is 0 only if the script ends
    // normally; a mismatch exits with 1, and an uncaught exception also gives a nonzero status.
    const std::string command = "python3 '" + script + "' '" + m_Root.UserFile() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(SettingsFileTest, MissingUserFileIsNeverCreated) {
    m_Store.SetUserSettingFileName(m_Root.Root());
    ASSERT_TRUE(m_Store.LoadUserSetting());
    // The file disappears between load and save, so the store holds valid data but has nothing to
    // replace. The empty folder afterwards shows that no temporary file stayed behind either.
    std::filesystem::remove(m_Root.UserFile());
    EXPECT_FALSE(m_Store.SaveUserSetting());
    EXPECT_TRUE(FolderEntries(m_Root.Folder()).empty());
}

// A write that fails half-way (here: the file-size limit, which root cannot bypass either)
// leaves the old file byte for byte and no temporary file.
TEST_F(SettingsFileTest, FailedSaveLeavesTheOldFileWhole) {
    const std::string original = PlistDocument(
        "<dict>\n\t<key>PL_0ABC_00A1</key>\n\t<dict>\n\t\t<key>MouseRate</key>\n"
        "\t\t<integer>5</integer>\n\t</dict>\n</dict>");
    WriteText(m_Root.UserFile(), original);
    // The size limit and the ignored signal belong to a process, so they are set in a child and
    // vanish with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIGXFSZ would by default kill the child at the limit. Ignored, it lets the write return an
    // error, which is the path under test.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        m_Store.SetUserSettingFileName(m_Root.Root());
        // Assertions made in the child would not reach the parent's test result, so each step is
        // folded into ok and reported through the exit code.
        bool ok = m_Store.LoadUserSetting();
        m_File.SetUserSetting(true);
        m_File.SetRootDictionaryName(0x0ABC, 0x00A1);
        ok = ok && !m_File.SetCStringValue(m_File.RootDictionary(), "KeyStroke",
                                           std::string(64 * 1024, 'k').c_str());
        // Set after loading and just before saving. The 64 KiB string makes the document far
        // larger than 4096 bytes, so the write can start but cannot finish.
        const rlimit limit{4096, 4096};
        ok = ok && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        // The child then leaves through _exit, which runs no destructors; otherwise its copy of
        // m_Root would delete the folder that the parent still inspects.
        ok = ok && !m_Store.SaveUserSetting();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadText(m_Root.UserFile()), original);
    // The constant starts with the separator that joins it to the folder, so substr(1) leaves the
    // bare file name.
    EXPECT_EQ(FolderEntries(m_Root.Folder()),
              std::vector<std::string>{std::string(kUserSettingFile).substr(1)});
}

// Works in the settings folder of a fresh root, which exists and is empty when a test begins.
class PosixFileSystemTest : public ::testing::Test {
  protected:
    std::string PathOf(const std::string& name) const { return m_Root.Folder() + "/" + name; }

    TemporaryRoot m_Root;
    PosixFileSystem m_Files;
};

TEST_F(PosixFileSystemTest, ReplacesContentAndKeepsTheMode) {
    const std::string path = PathOf("file");
    // The old text is 26 bytes and the new content 5, so overwriting without truncation would
    // leave a visible tail.
    WriteText(path, "old content that is longer");
    // 0640 differs from the 0644 expected of a new file below, so a kept mode cannot be confused
    // with the default one.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::vector<std::uint8_t> bytes{'n', 'e', 'w', 0, 0xff};
    ASSERT_TRUE(m_Files.WriteFileAtomically(path, bytes));

    std::vector<std::uint8_t> read;
    ASSERT_TRUE(m_Files.ReadFile(path, read));
    EXPECT_EQ(read, bytes);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(m_Root.Folder()), std::vector<std::string>{"file"});

    // A new file is made with a mode others may read (the folder decides who may write).
    ASSERT_TRUE(m_Files.WriteFileAtomically(PathOf("fresh"), {}));
    ASSERT_EQ(::stat(PathOf("fresh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_TRUE(m_Files.ReadFile(PathOf("fresh"), read));
    // The vector still held the five bytes from the earlier read, so this proves that reading an
    // empty file succeeds and clears the output.
    EXPECT_TRUE(read.empty());
}

TEST_F(PosixFileSystemTest, NeverCreatesAMissingFolder) {
    const std::string folder = PathOf("missing");
    EXPECT_FALSE(m_Files.WriteFileAtomically(folder + "/file", {1, 2, 3}));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(m_Files.Exists(folder + "/file"));
}

TEST_F(PosixFileSystemTest, ReadsOnlyRegularFiles) {
    // Opening a FIFO for reading normally blocks until a writer appears. ReadFile has to refuse it
    // without waiting, or the test would hang.
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    // A non-empty start value shows that a failed read leaves the caller's buffer untouched.
    const std::vector<std::uint8_t> before{9};
    for (const std::string& path : {PathOf("none"), m_Root.Folder(), PathOf("fifo")}) {
        SCOPED_TRACE(path);
        std::vector<std::uint8_t> bytes = before;
        EXPECT_FALSE(m_Files.ReadFile(path, bytes));
        EXPECT_EQ(bytes, before);
    }
    EXPECT_TRUE(m_Files.Exists(PathOf("fifo")));
    EXPECT_FALSE(m_Files.Exists(PathOf("none")));
}

}  // namespace
}  // namespace ink::host
