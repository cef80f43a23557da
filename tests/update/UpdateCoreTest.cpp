// The update checker's plain parts: the version file's text rules, the location check, the
// local names and settings, the release signature, and the guarded archive extraction.
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "UpdateTestSupport.h"
#include "inkprefs/update/ArchiveExtractor.h"
#include "inkprefs/update/ReleaseSignature.h"
#include "inkprefs/update/UpdateFiles.h"
#include "inkprefs/update/VersionFile.h"

namespace ink::prefs {
namespace {

using test::ListTree;
using test::MakeZip;
using test::ReadTextFile;
using test::TempDir;
using test::WriteTextFile;
using test::ZipEntry;

// ---- version file ----

struct VersionCase {
    const char* name;
    std::string bytes;
    // Empty when the version key is missing, but 0 when the key is there without digits.
    std::optional<int> version;
    // Empty when no location could be cut out, which differs from an empty string for a location
    // of no characters.
    std::optional<std::string> url;
};

// Builds a version file with its three keys in the order the parser needs: the location must stand
// before the descriptor, because that key marks where the location ends.
std::string File(const std::string& version, const std::string& url, const std::string& sep) {
    return "mac.LastDriverVersion=" + version + sep + "mac.LastDriverUrl=" + url + sep +
           "mac.LastDriverDescriptor=Pen fixes" + sep;
}

TEST(VersionFile, ParsesTheKeysOfTheFile) {
    const std::string url = "https://dl.example/VIDavoviZuride_Mac2.0.0.4.mpkg.zip";
    // The location runs from its key to one character before the descriptor key. With CRLF only
    // the LF is dropped, so the CR stays in the result, and a two-byte separator goes as a whole
    // because characters are counted, not bytes. The version takes the digits among the first four
    // characters: 20045 gives 2004, and 20 b gives 20.
    const VersionCase cases[] = {
        {"newer", File("2004", url, "\n"), 2004, url},
        {"same", File("2003", url, "\n"), 2003, url},
        {"CRLF keeps the CR", File("2004", url, "\r\n"), 2004, url + "\r"},
        {"only four characters", File("20045", url, "\n"), 2004, url},
        {"digits end at a non-digit", File("20 b", url, "\n"), 20, url},
        {"short digits at the end", "mac.LastDriverVersion=20", 20, std::nullopt},
        {"no digits", File("beta", url, "\n"), 0, url},
        {"missing version key",
         "mac.LastDriverUrl=" + url + "\nmac.LastDriverDescriptor=", std::nullopt, url},
        {"no descriptor: no location", "mac.LastDriverVersion=2004\nmac.LastDriverUrl=" + url, 2004,
         std::nullopt},
        {"descriptor before the location",
         "mac.LastDriverDescriptor=x\nmac.LastDriverVersion=2004\nmac.LastDriverUrl=" + url, 2004,
         std::nullopt},
        {"empty location", "mac.LastDriverUrl=\nmac.LastDriverDescriptor=", std::nullopt, ""},
        {"separator of two bytes is one character",
         "mac.LastDriverUrl=" + url + "\xC2\xA0mac.LastDriverDescriptor=", std::nullopt, url},
        {"invalid UTF-8 is dropped",
         "mac.LastDriverVersion=20\xFF"
         "04\nmac.LastDriverUrl=https://dl.example/\xC0\x80p.zip\n"
         "mac.LastDriverDescriptor=\xE2\x82",
         2004, "https://dl.example/p.zip"},
        {"empty file", "", std::nullopt, std::nullopt},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VersionFileInfo info = ParseVersionFile(c.bytes);
        // Text is present in every case, even for the empty file and the one with invalid bytes.
        EXPECT_TRUE(info.text);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.downloadUrl, c.url);
    }
}

TEST(VersionFile, CleanUtf8DropsOnlyInvalidSequences) {
    // Dropped are an overlong form, an encoded surrogate and a sequence cut off at the end; the
    // plain characters between them survive.
    EXPECT_EQ(cleanUTF8("a\xC0\x80z\xED\xA0\x80!\xE2\x82"), "az!");
    // Holds a three-byte and a four-byte character, so that a cleaner which simply removes all
    // bytes above 0x7F would fail.
    const std::string valid = "Stift \xE2\x82\xAC \xF0\x9F\x96\x8A ok";
    EXPECT_EQ(cleanUTF8(valid), valid);
    EXPECT_TRUE(IsValidUtf8(valid));
    // Besides the three kinds above, this tries a code point beyond U+10FFFF and a continuation
    // byte without a lead byte.
    for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

TEST(VersionFile, DigitsAndMessage) {
    EXPECT_EQ(VersionDigits(2003), "2.0.0.3");
    // The last three digits stand alone and whatever precedes them forms the first part, so 12345
    // becomes 12.3.4.5.
    EXPECT_EQ(VersionDigits(12345), "12.3.4.5");
    EXPECT_EQ(NewVersionMessage("Found:", 2004), " Found: 2.0.0.4");
    EXPECT_EQ(VersionFileLocation("127.0.0.1:8080"),
              "127.0.0.1:8080/wp-content/uploads/DriverVersion.txt");
}

TEST(VersionFile, OnlyHttpLocationsAreTaken) {
    // The scheme may be in either case, but a host is required: a user name or a port alone does
    // not count as one. Control characters, spaces and bytes outside ASCII are refused, so the CR
    // that a CRLF version file leaves on its location is caught here.
    const std::pair<const char*, bool> cases[] = {
        {"http://dl.example/p.zip", true},
        {"HTTPS://dl.example:8443/a/p.zip?x=1", true},
        {"http://user@dl.example/p.zip", true},
        {"http://127.0.0.1:9/p.zip", true},
        {"ftp://dl.example/p.zip", false},
        {"file:///etc/passwd", false},
        {"/tmp/p.zip", false},
        {"//dl.example/p.zip", false},
        {"http://", false},
        {"http:///p.zip", false},
        {"http://user@/p.zip", false},
        {"http://:80/p.zip", false},
        {"http://dl.example/p.zip\r", false},
        {"http://dl.example/a b.zip", false},
        {"http://dl.example/\xC3\xA9.zip", false},
        {"", false},
    };
    for (const auto& [url, ok] : cases)
        EXPECT_EQ(IsHttpUrl(url), ok) << url;
    // All characters here are allowed ones, so the refusal comes from the length of 2057 alone.
    EXPECT_FALSE(IsHttpUrl("http://h/" + std::string(2048, 'a')));
}

// ---- local files and settings ----

struct MapConfig final : platform::Config {
    // Public, so a test can swap the whole set of values between two calls of FromConfig.
    std::map<std::string, std::string> values;
    std::string Get(const std::string& name, const std::string& fallback) const override {
        const auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
};

TEST(UpdateFiles, NamesAndSettings) {
    EXPECT_EQ(DownloadFolder("/home/ann"), "/home/ann/Downloads/VIDavoviZuride");
    EXPECT_EQ(ArchivePath("/d", 2004), "/d/VIDavoviZuride_Mac2.0.0.4.mpkg.zip");
    EXPECT_EQ(PackagePath("/d", 2004), "/d/VIDavoviZuride_Mac2.0.0.4.mpkg");

    MapConfig config;
    // With an empty configuration every setting falls back to its default. The key and the remover
    // are then looked up below the given root, while the installer's programs are absolute paths
    // outside it.
    UpdateSettings s = UpdateSettings::FromConfig(config, "/opt/ink", "/home/ann");
    EXPECT_EQ(s.host, "www.inkdriver.example");
    EXPECT_EQ(s.publicKeyPath, "/opt/ink/Library/Application Support/DEVadozu/update-key.pem");
    EXPECT_EQ(s.removerProgram, "/opt/ink/Applications/DEVadozu/InkRemover");
    EXPECT_EQ(s.installer, (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/dpkg", "-i"}));
    EXPECT_EQ(s.homeFolder, "/home/ann");

    // Configured paths are used as they stand and do not get the root in front. The installer
    // command has blanks around it to show that they do not turn into empty arguments.
    config.values = {{"UPDATE_HOST", "127.0.0.1:81"},
                     {"UPDATE_PUBLIC_KEY", "/k.pem"},
                     {"UPDATE_INSTALLER", "  /usr/bin/xdg-open\t "},
                     {"REMOVER_PROGRAM", "/r"}};
    s = UpdateSettings::FromConfig(config, "/opt/ink", "/home/ann");
    EXPECT_EQ(s.host, "127.0.0.1:81");
    EXPECT_EQ(s.publicKeyPath, "/k.pem");
    EXPECT_EQ(s.installer, std::vector<std::string>{"/usr/bin/xdg-open"});
    EXPECT_EQ(s.removerProgram, "/r");
    // A command of blanks only gives an empty list, so a caller cannot count on a first element.
    EXPECT_TRUE(SplitCommand(" \t").empty());
}

TEST(UpdateFiles, RecreateFolderEmptiesItAndNeverFollowsALink) {
    TempDir dir;
    const std::string folder = dir.path() + "/dl";
    const std::string outside = dir.path() + "/outside";
    std::filesystem::create_directories(folder + "/old/deep");
    WriteTextFile(folder + "/old/deep/file", "old");
    std::filesystem::create_directory(outside);
    WriteTextFile(outside + "/keep", "keep");
    // This link sits below the folder that is about to be emptied. Deleting has to remove the link
    // itself, and the file keep behind it proves that the target was left alone.
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/old/link").c_str()), 0);

    ASSERT_TRUE(RecreateFolder(folder));
    EXPECT_TRUE(ListTree(folder).empty());
    EXPECT_EQ(ReadTextFile(outside + "/keep"), "keep");

    // A link standing in the folder's place is replaced by a real folder.
    std::filesystem::remove(folder);
    // Now the folder's own path is a link. Emptying it through that link would delete the contents
    // of outside.
    ASSERT_EQ(::symlink(outside.c_str(), folder.c_str()), 0);
    ASSERT_TRUE(RecreateFolder(folder));
    EXPECT_FALSE(std::filesystem::is_symlink(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(ListTree(outside), std::vector<std::string>{"keep"});

    // Only the last part of the path is created, so a missing parent is a failure.
    EXPECT_FALSE(RecreateFolder(dir.path() + "/missing/dl")) << "the parent must exist";

    ASSERT_TRUE(WriteFileAtomically(folder + "/a.zip", "bytes"));
    EXPECT_EQ(ReadTextFile(folder + "/a.zip"), "bytes");
    // The listing shows just the finished file, so no temporary one is left next to it.
    EXPECT_EQ(ListTree(folder), std::vector<std::string>{"a.zip"});
}

// ---- release signature ----

class ReleaseSignatureTest : public ::testing::Test {
  protected:
    // Each test gets a fresh key pair, and only the public half is written to disk, as the file
    // the checks are pointed at.
    void SetUp() override {
        key = test::GenerateEd25519Key();
        keyPath = dir.path() + "/update-key.pem";
        WriteTextFile(keyPath, key.publicPem);
    }
    TempDir dir;
    test::TestKey key;
    std::string keyPath;
    // Signed as raw bytes; the signature covers the whole zip, not the entries in it.
    const std::string archive = MakeZip({{"VIDavoviZuride_Mac2.0.0.4.mpkg", "package"}});
};

TEST_F(ReleaseSignatureTest, VerifiesOnlyTheSignedArchiveWithTheConfiguredKey) {
    const std::string signature = test::SignEd25519(archive, key.privatePem);
    // No signature is involved here: Verified only says that the key file could be loaded.
    EXPECT_EQ(CheckPublicKey(keyPath), SignatureCheck::Verified);
    EXPECT_EQ(VerifyDetachedSignature(archive, signature, keyPath), SignatureCheck::Verified);

    std::string changed = archive;
    // Flipping a single bit is enough to make the signature wrong, and the size stays the same.
    changed[changed.size() / 2] ^= 1;
    std::string badSignature = signature;
    badSignature[0] ^= 1;
    const std::string otherKey = dir.path() + "/other.pem";
    WriteTextFile(otherKey, test::GenerateEd25519Key().publicPem);
    const std::string privateAsPublic = dir.path() + "/private.pem";
    // The markers are those of a public key but the body is not one, so the file can be read and
    // yet yields no key.
    WriteTextFile(privateAsPublic,
                  "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n");

    struct Case {
        const char* name;
        std::string data, signature, key;
        SignatureCheck expected;
    };
    // The expected results separate three situations: a usable key that does not match the data
    // gives BadSignature, a missing path or file gives NoKey, and an unreadable key gives BadKey.
    // An Ed25519 signature has 64 bytes, so the one cut to 63 is a byte short. An empty signature
    // counts as a bad one, never as an unsigned archive to be let through.
    const Case cases[] = {
        {"archive changed", changed, signature, keyPath, SignatureCheck::BadSignature},
        {"signature changed", archive, badSignature, keyPath, SignatureCheck::BadSignature},
        {"signature cut short", archive, signature.substr(0, 63), keyPath,
         SignatureCheck::BadSignature},
        {"no signature", archive, "", keyPath, SignatureCheck::BadSignature},
        {"another key", archive, signature, otherKey, SignatureCheck::BadSignature},
        {"no key configured", archive, signature, "", SignatureCheck::NoKey},
        {"key file missing", archive, signature, dir.path() + "/none.pem", SignatureCheck::NoKey},
        {"key file broken", archive, signature, privateAsPublic, SignatureCheck::BadKey},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerifyDetachedSignature(c.data, c.signature, c.key), c.expected) << c.name;
    EXPECT_EQ(CheckPublicKey(""), SignatureCheck::NoKey);
    EXPECT_EQ(CheckPublicKey(privateAsPublic), SignatureCheck::BadKey);
}

// ---- archive extraction ----

constexpr unsigned kFile = S_IFREG | 0644;
// Entries carry a full Unix mode, the file type together with the permissions, because the
// extractor decides by the type what to create.
constexpr unsigned kTool = S_IFREG | 0755;
constexpr unsigned kFolder = S_IFDIR | 0755;
// For an entry of this type the content is the target of the link.
constexpr unsigned kLink = S_IFLNK | 0777;

// The download folder "dl" inside a temporary folder: anything else there was written
// outside it.
class ExtractTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = dir.path() + "/dl";
        std::filesystem::create_directory(folder);
    }
    // Lists what lies in the temporary folder apart from dl and its contents. Comparing with dl/
    // including the slash keeps a neighbour such as dl2 in the list, where it would show up as a
    // stray write.
    std::vector<std::string> Outside() const {
        std::vector<std::string> all = ListTree(dir.path());
        std::erase_if(all, [](const std::string& p) { return p == "dl" || p.starts_with("dl/"); });
        return all;
    }
    TempDir dir;
    std::string folder;
};

TEST_F(ExtractTest, UnpacksFoldersFilesModesAndInnerLinks) {
    // The last entry has mode 0, which means no file type at all, and must still come out as a
    // plain file. Its name starts with ./, which is harmless and is dropped.
    const std::string archive = MakeZip({
        {"VIDavoviZuride_Mac2.0.0.4.mpkg/", "", kFolder},
        {"VIDavoviZuride_Mac2.0.0.4.mpkg/Contents/Info.txt", "info", kFile},
        {"VIDavoviZuride_Mac2.0.0.4.mpkg/Contents/postinstall", "#!/bin/sh\n", kTool},
        {"VIDavoviZuride_Mac2.0.0.4.mpkg/Current", "Contents", kLink},
        {"./plain.txt", std::string(200000, 'x'), 0},
    });
    const ExtractResult result = ExtractArchive(archive, folder);
    ASSERT_TRUE(result.ok()) << ExtractErrorName(result.error) << " " << result.entry;
    // The count covers all entries, including the folder and the link, not just the three regular
    // files.
    EXPECT_EQ(result.files, 5u);
    const std::string pkg = folder + "/VIDavoviZuride_Mac2.0.0.4.mpkg";
    EXPECT_EQ(ReadTextFile(pkg + "/Contents/Info.txt"), "info");
    EXPECT_EQ(ReadTextFile(pkg + "/Current/Info.txt"), "info") << "the inner link works";
    // The target is stored as written in the archive and not turned into an absolute path.
    EXPECT_EQ(std::filesystem::read_symlink(pkg + "/Current"), "Contents");
    EXPECT_EQ(ReadTextFile(folder + "/plain.txt").size(), 200000u);
    struct stat st {};
    ASSERT_EQ(::stat((pkg + "/Contents/postinstall").c_str(), &st), 0);
    // The permissions come from the archive; without the execute bits the script could not be run.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((pkg + "/Contents/Info.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(Outside().empty());

    // Extracting again overwrites the files.
    const ExtractResult again = ExtractArchive(MakeZip({{"plain.txt", "new", kFile}}), folder);
    EXPECT_TRUE(again.ok());
    // The old file had 200000 bytes, so the new content must replace it completely and not just
    // overwrite its start.
    EXPECT_EQ(ReadTextFile(folder + "/plain.txt"), "new");
}

TEST_F(ExtractTest, RefusedArchivesWriteNothingAnywhere) {
    // Points into the temporary folder, so that a wrongly accepted absolute name would leave a
    // file the test can find.
    const std::string absolute = dir.path() + "/absolute";
    // At most 4 entries, 1000 bytes in one entry and 1500 bytes in total. The cases go just past
    // them: 5 entries, one entry of 1001 bytes, and 7 + 800 + 800 = 1607 bytes, where no single
    // entry is too large.
    const ExtractLimits small{4, 1000, 1500};
    // Stands first in each archive. An extractor that checked entries one at a time while writing
    // would already have put this one on disk before meeting the bad one.
    const ZipEntry good{"VIDavoviZuride_Mac2.0.0.4.mpkg", "package", kFile};
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        ExtractError expected;
    };
    const Case cases[] = {
        {"zip-slip", {good, {"../x", "x", kFile}}, ExtractError::UnsafeName},
        {"climbing inside a path", {good, {"a/../../x", "x", 0}}, ExtractError::UnsafeName},
        {"absolute path", {good, {absolute, "x", kFile}}, ExtractError::UnsafeName},
        {"backslash", {good, {"..\\x", "x", 0}}, ExtractError::UnsafeName},
        {"link escaping", {good, {"up", "../..", kLink}}, ExtractError::UnsafeLink},
        {"link climbing inside", {good, {"l", "a/../../x", kLink}}, ExtractError::UnsafeLink},
        {"absolute link", {good, {"etc", "/etc", kLink}}, ExtractError::UnsafeLink},
        {"empty link", {good, {"l", "", kLink}}, ExtractError::UnsafeLink},
        {"fifo", {good, {"pipe", "", S_IFIFO | 0644}}, ExtractError::SpecialEntry},
        {"too many entries",
         {good, {"1", "", kFile}, {"2", "", kFile}, {"3", "", kFile}, {"4", "", kFile}},
         ExtractError::TooManyEntries},
        {"entry too large",
         {good, {"big", std::string(1001, 'z'), kFile}},
         ExtractError::EntryTooLarge},
        {"total too large",
         {good, {"a", std::string(800, 'z'), kFile}, {"b", std::string(800, 'z'), kFile}},
         ExtractError::TotalTooLarge},
        {"encrypted", {good, {"secret", "x", kFile, "pw"}}, ExtractError::SpecialEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one folder without cleaning up in between, which works because each must
        // leave it empty.
        const ExtractResult result = ExtractArchive(MakeZip(c.entries), folder, small);
        EXPECT_EQ(result.error, c.expected) << ExtractErrorName(result.error);
        EXPECT_TRUE(ListTree(folder).empty()) << "checked before the first write";
        EXPECT_TRUE(Outside().empty());
        EXPECT_FALSE(std::filesystem::exists(absolute));
    }
}

TEST_F(ExtractTest, BrokenArchivesAndLinksInTheWay) {
    EXPECT_EQ(ExtractArchive("not a zip at all", folder).error, ExtractError::NotAnArchive);
    EXPECT_EQ(ExtractArchive("", folder).error, ExtractError::NotAnArchive);
    // A valid archive with no folder to extract into gives the same error as a broken archive.
    EXPECT_EQ(ExtractArchive(MakeZip({{"a", "x", kFile}}), dir.path() + "/missing").error,
              ExtractError::NotAnArchive);
    EXPECT_EQ(ExtractArchive(MakeZip({}), folder).error, ExtractError::NotAnArchive)
        << "minizip opens no archive without entries";

    // A changed byte in the stored data fails its CRC.
    std::string noise(5000, '\0');
    // A fixed seed gives the same bytes on every run. The product wraps around in unsigned
    // arithmetic, which is well defined, and the top eight bits of each step are used.
    unsigned seed = 7;
    for (char& c : noise)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    std::string archive = MakeZip({{"data", noise, kFile}});
    // The first match is the entry's name in its header, in front of the content. A hundred bytes
    // further on lies within the 5000 bytes of content, so the archive still opens and only the
    // checksum notices.
    const auto at = archive.find("data") + 100;
    archive[at] = static_cast<char>(archive[at] ^ 0x55);
    EXPECT_EQ(ExtractArchive(archive, folder).error, ExtractError::Corrupt);

    // A link already standing in the folder is never written through.
    const std::string outside = dir.path() + "/outside";
    std::filesystem::create_directory(outside);
    // Starts over with an empty folder, whatever the failed extraction left in it.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    // Two links are planted: pkg where the archive needs a folder, and file where it needs a file.
    // The first makes the extraction fail, since going on would write into outside; the second can
    // simply be replaced by a real file.
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/pkg").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/file").c_str(), (folder + "/file").c_str()), 0);
    EXPECT_EQ(ExtractArchive(MakeZip({{"pkg/inner", "x", kFile}}), folder).error,
              ExtractError::WriteFailed);
    EXPECT_TRUE(ExtractArchive(MakeZip({{"file", "x", kFile}}), folder).ok());
    EXPECT_FALSE(std::filesystem::is_symlink(folder + "/file")) << "replaced, not followed";
    // Neither attempt has put anything into the folder the links lead to.
    EXPECT_TRUE(ListTree(outside).empty());

    // Links are made after the files, so none can lead a later file outside.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    // The file d/x makes d a real folder first, so the link of the same name finds its place taken
    // and the extraction fails.
    EXPECT_EQ(ExtractArchive(MakeZip({{"d", "sub", kLink}, {"d/x", "x", kFile}}), folder).error,
              ExtractError::WriteFailed);
    // The folder outside was made by this test, so it is the one entry expected beside dl.
    EXPECT_TRUE(Outside() == std::vector<std::string>{"outside"});
}

}  // namespace
}  // namespace ink::prefs
