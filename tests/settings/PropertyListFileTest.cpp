/*
 * Checks how property list settings are loaded, read, changed and saved, with an in-memory file
 * system in place of a disk. A test puts plist text at the user path, has the store derive its
 * file name from a root and load the tree, then works on that tree through a file object tied to
 * the store. The store owns loading and saving, while the file object picks the user or default
 * tree, selects a model dictionary and converts values. A file name must be set before a load, and
 * saving succeeds only with a loaded tree whose file still exists. The closing tests feed in
 * malformed, oversized and very deeply nested data, which must be refused without leaving a tree.
 */
#include "inkhost/settings/CPropertyListFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "SettingsTestSupport.h"

namespace ink::host {
namespace {

using test::MemoryFileSystem;
using test::PlistDocument;

constexpr const char* kRoot = "/root";
const std::string kUserPath =
    std::string(kRoot) + "/Library/Preferences/DEVadozu/pelor.UserSetting.plist";
const std::string kDefaultPath =
    std::string(kRoot) + "/Library/Preferences/DEVadozu/pelor.DefaultSetting.plist";

// A store over an in-memory user file, with one user-side instance.
class PropertyListFileTest : public ::testing::Test {
  protected:
    // Switches the shared instance to the user tree. An instance without this call reads the
    // default tree, as EachInstanceSeesItsOwnTree shows.
    PropertyListFileTest() { m_File.SetUserSetting(true); }

    // Overwrites the user file and loads it, returning the load's own result so that a test can
    // expect failure too. It may be called repeatedly in one test, each call replacing the
    // previous text.
    bool LoadUser(const std::string& text) {
        m_Files.Put(kUserPath, text);
        // Takes the root folder, not a file name; the store appends the rest. The result must
        // equal kUserPath, or the text just put there would not be found.
        m_Store.SetUserSettingFileName(kRoot);
        return m_Store.LoadUserSetting();
    }

    // Declaration order matters for these three members: each of the later two is constructed from
    // the one above it.
    MemoryFileSystem m_Files;
    CPropertyListStore m_Store{m_Files};
    CPropertyListFile m_File{m_Store};
};

TEST_F(PropertyListFileTest, FilePathsAreFolderThenFileUnderTheRoot) {
    m_Store.SetUserSettingFileName(kRoot);
    m_Store.SetDefaultSettingFileName(kRoot);
    EXPECT_EQ(m_Store.UserSettingFileName(), kUserPath);
    EXPECT_EQ(m_Store.DefaultSettingFileName(), kDefaultPath);
}

// ModelKey is called without an instance, so no fixture is needed. Short numbers are padded with
// zeros, so 0x00A1 becomes 00A1 and 0 becomes 0000, and hex letters come out in upper case.
TEST(PropertyListModelKey, IsFourUpperCaseHexDigitsEach) {
    EXPECT_EQ(CPropertyListFile::ModelKey(0x0ABC, 0x00A1), "PL_0ABC_00A1");
    EXPECT_EQ(CPropertyListFile::ModelKey(0x1A2B, 0x00C1), "PL_1A2B_00C1");
    EXPECT_EQ(CPropertyListFile::ModelKey(0xabcd, 0), "PL_ABCD_0000");
}

TEST_F(PropertyListFileTest, RootDictionaryNameSelectsTheModelDictionary) {
    ASSERT_TRUE(LoadUser(PlistDocument(
        "<dict><key>PL_0ABC_00A1</key><dict><key>MouseRate</key><integer>7</integer></dict>"
        "<key>PL_0ABC_00A2</key><string>not a dictionary</string></dict>")));
    m_File.SetRootDictionaryName(0x0ABC, 0x00A1);
    std::int32_t rate = 0;
    // Must stop the test on null, because a getter given a null dictionary searches the top level
    // of the tree instead of the model dictionary.
    ASSERT_NE(m_File.RootDictionary(), nullptr);
    EXPECT_TRUE(m_File.GetIntValue(m_File.RootDictionary(), "MouseRate", rate));
    EXPECT_EQ(rate, 7);

    // A model key holding another type gives no dictionary and keeps the value.
    m_File.SetRootDictionaryName(0x0ABC, 0x00A2);
    EXPECT_EQ(m_File.RootDictionary(), nullptr);
    char text[32] = {};
    // The null dictionary means the top level of this instance's tree, where the model keys
    // themselves live. The string found there shows that selecting the key did not replace its
    // value.
    EXPECT_TRUE(m_File.GetCStringValue(nullptr, "PL_0ABC_00A2", text, sizeof text));
    EXPECT_STREQ(text, "not a dictionary");
}

TEST_F(PropertyListFileTest, EachInstanceSeesItsOwnTree) {
    m_Files.Put(kUserPath, PlistDocument("<dict><key>Which</key><integer>1</integer></dict>"));
    m_Files.Put(kDefaultPath, PlistDocument("<dict><key>Which</key><integer>2</integer></dict>"));
    m_Store.SetUserSettingFileName(kRoot);
    m_Store.SetDefaultSettingFileName(kRoot);
    ASSERT_TRUE(m_Store.LoadUserSetting());
    ASSERT_TRUE(m_Store.LoadDefaultSetting());
    // Left without a SetUserSetting call, so it reads the default tree of the same store that
    // m_File reads the user tree from.
    CPropertyListFile defaults(m_Store);
    std::int32_t user = 0;
    std::int32_t factory = 0;
    EXPECT_TRUE(m_File.GetIntValue(nullptr, "Which", user));
    EXPECT_TRUE(defaults.GetIntValue(nullptr, "Which", factory));
    EXPECT_EQ(user, 1);
    EXPECT_EQ(factory, 2);
}

// One value of each kind in the file, read through each getter.
struct GetterCase {
    const char* key;
    bool intFound;
    // Expected even when intFound is false: a key that exists but does not convert exactly still
    // writes to the output. Only a missing key leaves the sentinel in place.
    std::int32_t intValue;
    bool floatFound;
    float floatValue;
    bool textFound;
    const char* text;  // expected buffer content ("untouched" = the sentinel)
};

// The sentinels differ from every converted result in the table, so an output left alone can be
// told from one set to zero.
constexpr std::int32_t kIntSentinel = 4242;
constexpr float kFloatSentinel = 42.5f;
constexpr const char* kTextSentinel = "untouched";

// The result flag means an exact or accepted conversion, not that the output was written. For
// example, 5000000000 exceeds the 32-bit range, so the integer getter clamps to the maximum and
// returns false, while the float getter returns true. Likewise 2.75 gives integer 2 with false.
// Strings convert by their leading number: "  -42.5x" gives -42 and -42.5, and "abc" gives 0, all
// with true. Containers, booleans and data give 0 with false. The text getter accepts strings only
// and otherwise leaves the buffer alone.
const GetterCase kGetterCases[] = {
    {"int", true, 7, true, 7.0f, false, kTextSentinel},
    {"negative", true, -1280, true, -1280.0f, false, kTextSentinel},
    {"wideInt", false, std::numeric_limits<std::int32_t>::max(), true, 5e9f, false, kTextSentinel},
    {"wholeReal", true, 3, true, 3.0f, false, kTextSentinel},
    {"fraction", false, 2, true, 2.75f, false, kTextSentinel},
    {"decimal", false, 0, true, 0.97f, false, kTextSentinel},
    {"hugeReal", false, std::numeric_limits<std::int32_t>::max(), false,
     std::numeric_limits<float>::max(), false, kTextSentinel},
    {"twelve", true, 12, true, 12.0f, true, "12"},
    {"abc", true, 0, true, 0.0f, true, "abc"},
    {"signed", true, -42, true, -42.5f, true, "  -42.5x"},
    {"empty", true, 0, true, 0.0f, true, ""},
    {"array", false, 0, false, 0.0f, false, kTextSentinel},
    {"dict", false, 0, false, 0.0f, false, kTextSentinel},
    {"bool", false, 0, false, 0.0f, false, kTextSentinel},
    {"data", false, 0, false, 0.0f, false, kTextSentinel},
    {"missing", false, kIntSentinel, false, kFloatSentinel, false, kTextSentinel},
};

TEST_F(PropertyListFileTest, GettersConvertByValueType) {
    ASSERT_TRUE(
        LoadUser(PlistDocument("<dict>"
                               "<key>int</key><integer>7</integer>"
                               "<key>negative</key><integer>-1280</integer>"
                               "<key>wideInt</key><integer>5000000000</integer>"
                               "<key>wholeReal</key><real>3.0</real>"
                               "<key>fraction</key><real>2.75</real>"
                               "<key>decimal</key><real>0.97</real>"
                               "<key>hugeReal</key><real>1e300</real>"
                               "<key>twelve</key><string>12</string>"
                               "<key>abc</key><string>abc</string>"
                               "<key>signed</key><string>  -42.5x</string>"
                               "<key>empty</key><string></string>"
                               "<key>array</key><array><integer>1</integer></array>"
                               "<key>dict</key><dict><key>x</key><integer>1</integer></dict>"
                               "<key>bool</key><true/>"
                               "<key>data</key><data>AAEC</data>"
                               "</dict>")));
    for (const GetterCase& c : kGetterCases) {
        SCOPED_TRACE(c.key);
        // The outputs are reset for every case, so a value left by the previous key cannot pass
        // for a result.
        std::int32_t i = kIntSentinel;
        EXPECT_EQ(m_File.GetIntValue(nullptr, c.key, i), c.intFound);
        EXPECT_EQ(i, c.intValue);
        float f = kFloatSentinel;
        EXPECT_EQ(m_File.GetFloatValue(nullptr, c.key, f), c.floatFound);
        // An exact comparison is intended: 0.97 read from the file must become the same float as
        // the literal 0.97f.
        EXPECT_EQ(f, c.floatValue);
        char text[32];
        std::strcpy(text, kTextSentinel);
        EXPECT_EQ(m_File.GetCStringValue(nullptr, c.key, text, sizeof text), c.textFound);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(PropertyListFileTest, StringMustFitWithItsTerminator) {
    // With the terminator, 99 characters fill the 100-byte buffer exactly, while 100 characters
    // need 101 bytes.
    const std::string fits(99, 'a');
    const std::string tooLong(100, 'b');
    ASSERT_TRUE(
        LoadUser(PlistDocument("<dict><key>fits</key><string>" + fits +
                               "</string><key>long</key><string>" + tooLong + "</string></dict>")));
    char buffer[100];
    EXPECT_TRUE(m_File.GetCStringValue(nullptr, "fits", buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), fits);
    EXPECT_FALSE(m_File.GetCStringValue(nullptr, "long", buffer, sizeof buffer));
    char wider[101];
    EXPECT_TRUE(m_File.GetCStringValue(nullptr, "long", wider, sizeof wider));
    EXPECT_EQ(std::string(wider), tooLong);
    // A size of zero has no room even for the terminator, so the call must fail although the key
    // exists.
    EXPECT_FALSE(m_File.GetCStringValue(nullptr, "fits", buffer, 0));
}

TEST_F(PropertyListFileTest, SettersReportWhetherTheKeyExisted) {
    ASSERT_TRUE(LoadUser(PlistDocument("<dict><key>old</key><string>text</string></dict>")));
    PropertyListDictRef root = m_Store.UserSettingRoot();
    // False here means the key was new, not that the write failed; the next call finds the key and
    // returns true. Callers cannot use the result alone to detect failure, since a null root also
    // gives false.
    EXPECT_FALSE(m_File.SetIntValue(root, "new", 5));
    EXPECT_TRUE(m_File.SetIntValue(root, "new", 6));
    EXPECT_TRUE(m_File.SetIntValue(root, "old", 9));  // replaces a string
    EXPECT_FALSE(m_File.SetFloatValue(root, "real", 1.5f));
    EXPECT_TRUE(m_File.SetCStringValue(root, "real", "now text"));
    std::int32_t value = 0;
    EXPECT_TRUE(m_File.GetIntValue(root, "new", value));
    EXPECT_EQ(value, 6);
    EXPECT_TRUE(m_File.GetIntValue(root, "old", value));
    EXPECT_EQ(value, 9);
    // The three keys are old, new and real. Overwriting a value, even with another type, adds no
    // entry.
    EXPECT_EQ(m_File.GetKeyCount(root), 3u);

    // Setters never take none for the root.
    EXPECT_FALSE(m_File.SetIntValue(nullptr, "x", 1));
    EXPECT_FALSE(m_File.SetFloatValue(nullptr, "x", 1.0f));
    EXPECT_FALSE(m_File.SetCStringValue(nullptr, "x", "1"));
    EXPECT_FALSE(m_File.SetCStringValue(root, "x", nullptr));
    // An unchanged count shows that the rejected calls, including the one with null text, did not
    // add "x" to the root.
    EXPECT_EQ(m_File.GetKeyCount(root), 3u);
}

TEST_F(PropertyListFileTest, OpenSubDictionaryCreatesMissingGroupsOnly) {
    ASSERT_TRUE(LoadUser(PlistDocument(
        "<dict><key>PL_0ABC_00A1</key><dict><key>PenInfo</key><integer>3</integer>"
        "<key>WorkArea</key><dict><key>left</key><integer>10</integer></dict></dict></dict>")));
    m_File.SetRootDictionaryName(0x0ABC, 0x00A1);
    PropertyListDictRef model = m_File.RootDictionary();
    ASSERT_NE(model, nullptr);

    PropertyListDictRef workArea = m_File.OpenSubDictionary("WorkArea", model);
    std::int32_t left = 0;
    EXPECT_TRUE(m_File.GetIntValue(workArea, "left", left));
    EXPECT_EQ(left, 10);
    // Opening an existing group again returns the same dictionary, not a copy, so changes made
    // through either reference land in one place.
    EXPECT_EQ(m_File.OpenSubDictionary("WorkArea", model), workArea);

    EXPECT_EQ(m_File.OpenSubDictionary("PenInfo", model), nullptr);  // an integer, kept
    PropertyListDictRef created = m_File.OpenSubDictionary("ScreenMap", model);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(m_File.GetKeyCount(created), 0u);
    // PenInfo, WorkArea and the new ScreenMap. The failed open of PenInfo neither added nor
    // removed a key.
    EXPECT_EQ(m_File.GetKeyCount(model), 3u);
    EXPECT_EQ(m_File.OpenSubDictionary("ScreenMap", model), created);

    ASSERT_TRUE(m_Store.SaveUserSetting());
    const std::string saved = m_Files.Text(kUserPath);
    // Two tabs match the depth of an entry inside the model dictionary, which itself sits inside
    // the root. An empty group is written as a self-closing element.
    EXPECT_NE(saved.find("<key>ScreenMap</key>\n\t\t<dict/>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<key>PenInfo</key>\n\t\t<integer>3</integer>"), std::string::npos);
}

TEST_F(PropertyListFileTest, WithoutATreeNothingIsFoundOrSaved) {
    m_Store.SetUserSettingFileName(kRoot);
    EXPECT_FALSE(m_Store.LoadUserSetting());  // no file
    m_File.SetRootDictionaryName(0x0ABC, 0x00A1);
    EXPECT_EQ(m_File.RootDictionary(), nullptr);
    EXPECT_EQ(m_File.OpenSubDictionary("PenInfo", nullptr), nullptr);
    EXPECT_EQ(m_File.CreateSubDictionary("PenInfo", nullptr), nullptr);
    std::int32_t value = kIntSentinel;
    EXPECT_FALSE(m_File.GetIntValue(nullptr, "MouseRate", value));
    // Having no tree behaves like a missing key: the output keeps its previous value.
    EXPECT_EQ(value, kIntSentinel);
    EXPECT_FALSE(m_Store.SaveUserSetting());
    EXPECT_EQ(m_Files.Writes(), 0);
}

TEST_F(PropertyListFileTest, SaveNeverCreatesAMissingUserFile) {
    ASSERT_TRUE(LoadUser(PlistDocument("<dict/>")));
    // The tree stays loaded, so the missing file is the only reason for the save to fail.
    m_Files.Remove(kUserPath);
    EXPECT_FALSE(m_Store.SaveUserSetting());
    EXPECT_FALSE(m_Files.Exists(kUserPath));
    // Writes does not count Put, which LoadUser used above, so zero means the store attempted no
    // write.
    EXPECT_EQ(m_Files.Writes(), 0);

    // A store that was never given a file name has nowhere to save to.
    CPropertyListStore unnamed(m_Files);
    EXPECT_FALSE(unnamed.SaveUserSetting());
}

TEST_F(PropertyListFileTest, UnreadableFileKeepsTheTreeUnparseableFileDropsIt) {
    ASSERT_TRUE(LoadUser(PlistDocument("<dict><key>a</key><integer>1</integer></dict>")));
    m_Files.Remove(kUserPath);
    EXPECT_FALSE(m_Store.LoadUserSetting());
    // A file that cannot be read leaves the last loaded tree usable, whereas text that was read
    // but does not parse, as below, discards it.
    EXPECT_NE(m_Store.UserSettingRoot(), nullptr);

    EXPECT_FALSE(LoadUser("<plist><dict><key>a</key>"));
    EXPECT_EQ(m_Store.UserSettingRoot(), nullptr);
}

// Repeats open, then middle, then close, so two levels of array give
// "<array><array></array></array>". Loops build the text, so hundreds of thousands of levels cost
// no stack here.
std::string Nested(const std::string& open, const std::string& close, std::size_t levels,
                   const std::string& middle = "") {
    std::string body;
    body.reserve(levels * (open.size() + close.size()) + middle.size());
    for (std::size_t i = 0; i < levels; ++i)
        body += open;
    body += middle;
    for (std::size_t i = 0; i < levels; ++i)
        body += close;
    return body;
}

// Files a damaged or hostile installation could hold: each is refused without a tree.
TEST_F(PropertyListFileTest, BrokenFilesAreRefused) {
    // Each level ends with a key, so the next dictionary becomes its value; the innermost one
    // needs a middle value to be complete.
    const std::string dictOpen = "<dict><key>k</key>";
    // Texts containing NUL bytes are built with an explicit length, since a plain literal would be
    // cut at the first one. In "deep arrays" the root dictionary counts as a level, so
    // kMaxSettingNesting arrays exceed the limit by one. In "oversized" the string alone has
    // kMaxSettingFileBytes characters, so the surrounding markup pushes the file over the limit.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not xml", "garbage\x01\x02"},
        {"binary plist", std::string("bplist00\xd0\x08\x00\x00\x00\x00\x00\x00", 16)},
        {"array root", PlistDocument("<array><integer>1</integer></array>")},
        {"string root", PlistDocument("<string>x</string>")},
        {"NUL byte",
         PlistDocument("<dict><key>a</key><string>x" + std::string(1, '\0') + "y</string></dict>")},
        {"unterminated comment", PlistDocument("<dict/><!-- ")},
        {"deep arrays",
         PlistDocument("<dict><key>a</key>" + Nested("<array>", "</array>", kMaxSettingNesting) +
                       "</dict>")},
        {"very deep arrays", PlistDocument(Nested("<array>", "</array>", 300000))},
        {"very deep dictionaries", PlistDocument(Nested(dictOpen, "</dict>", 200000, "<true/>"))},
        {"oversized", PlistDocument("<dict><key>big</key><string>" +
                                    std::string(kMaxSettingFileBytes, 'x') + "</string></dict>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(LoadUser(c.text));
        EXPECT_EQ(m_Store.UserSettingRoot(), nullptr);
    }
    // Just inside the nesting limit: the root dictionary and kMaxSettingNesting - 1 arrays.
    EXPECT_TRUE(LoadUser(PlistDocument(
        "<dict><key>a</key>" + Nested("<array>", "</array>", kMaxSettingNesting - 1) + "</dict>")));
}

}  // namespace
}  // namespace ink::host

namespace ink::host {
namespace {

// The tree may also grow too deep in memory (nothing in the service does that); saving refuses
// it and releasing it must still not recurse level by level.
TEST_F(PropertyListFileTest, TooDeepTreeInMemoryIsNeitherWrittenNorRecursedOn) {
    const std::string original = PlistDocument("<dict/>");
    ASSERT_TRUE(LoadUser(original));
    PropertyListDictRef dict = m_Store.UserSettingRoot();
    // Each new dictionary becomes the parent of the next, giving one chain 200000 levels deep
    // without passing through the parser and its nesting limit.
    for (int level = 0; level < 200000; ++level)
        dict = m_File.CreateSubDictionary("k", dict);
    EXPECT_FALSE(m_Store.SaveUserSetting());
    // The refusal must come before the file is touched, so the earlier contents survive in full.
    EXPECT_EQ(m_Files.Text(kUserPath), original);
    // The file still holds the original text, so this load succeeds and replaces the deep tree.
    // Releasing that tree with one call per level could exhaust the stack.
    EXPECT_TRUE(m_Store.LoadUserSetting());  // releases the deep tree
}

}  // namespace
}  // namespace ink::host
