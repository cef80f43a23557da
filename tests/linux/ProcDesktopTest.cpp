/*
 * Checks that paths and URLs reach the right program, and that process names come back uncut. The
 * launcher tests work in a temporary folder with small shell scripts that write down how they were
 * called. Since launched programs run detached, a test learns the outcome by waiting for a
 * script's output file and comparing its text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/linux/ProcDesktop.h"

namespace {

using namespace ink::platform::linux_backend;
namespace fs = std::filesystem;

class LauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/ink-launcher-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        dir = tmpl;
        // A stand-in for xdg-open that records its arguments.
        WriteScript(dir / "fake-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    void WriteScript(const fs::path& path, const std::string& text) {
        // The temporary stream closes at the end of this statement. A script still open for
        // writing could not be executed.
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_all);
    }
    // The launched program runs detached: wait for the file it writes.
    // The shell creates the file before it writes the line: wait for the line's end.
    std::string WaitForFile(const fs::path& path) {
        std::string text;
        // Up to 300 rounds of 10 ms, about 3 seconds. On a timeout the text read so far is
        // returned, and the caller's comparison fails.
        for (int i = 0; i < 300; ++i) {
            std::ifstream in(path);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (!text.empty() && text.back() == '\n')
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }

    fs::path dir;
};

TEST_F(LauncherTest, ProgramsRunDirectlyDocumentsAndUrlsGoToTheOpener) {
    ExecLauncher launcher((dir / "fake-open").string());
    // A program path with a blank: executed directly, no shell splits it.
    const fs::path program = dir / "My Program";
    // The script writes its argument count next to itself, so "ran 0" shows that it was run
    // directly and without arguments.
    WriteScript(program, "#!/bin/sh\necho ran \"$#\" > \"$0.out\"\n");
    EXPECT_TRUE(launcher.OpenPath(program.string()));
    EXPECT_EQ(WaitForFile(dir / "My Program.out"), "ran 0\n");

    const fs::path document = dir / "picture.png";
    std::ofstream(document) << "x";
    EXPECT_TRUE(launcher.OpenPath(document.string()));
    EXPECT_EQ(WaitForFile(dir / "fake-open.args"), document.string() + "\n");
    // The old record must go before the next launch, or WaitForFile would take its finished line
    // for the new result.
    fs::remove(dir / "fake-open.args");

    EXPECT_TRUE(launcher.OpenPath(dir.string()));  // a folder
    EXPECT_EQ(WaitForFile(dir / "fake-open.args"), dir.string() + "\n");
    fs::remove(dir / "fake-open.args");

    EXPECT_TRUE(launcher.OpenUrl("mailto:support@example.org?subject=a b"));
    // The fake opener prints one argument per line, so a single line with the blank in it shows
    // that the URL arrived as one argument.
    EXPECT_EQ(WaitForFile(dir / "fake-open.args"), "mailto:support@example.org?subject=a b\n");
}

TEST_F(LauncherTest, MissingPathsAndOpenersFail) {
    ExecLauncher launcher((dir / "fake-open").string());
    EXPECT_FALSE(launcher.OpenPath((dir / "nothing here").string()));
    EXPECT_FALSE(launcher.OpenPath(""));
    ExecLauncher noOpener((dir / "no-such-opener").string());
    // The opener is missing, and this failure to start has to reach the caller even though
    // programs run detached.
    EXPECT_FALSE(noOpener.OpenUrl("https://example.org/"));
    EXPECT_FALSE(SpawnDetached({}));
}

TEST(ProcProcessList, NamesAreFullExecutableNames) {
    const auto names = ProcProcessList().RunningProcessNames();
    // Longer than the 15 bytes of /proc/PID/comm.
    EXPECT_NE(std::find(names.begin(), names.end(), "linux_backend_tests"), names.end());
    // The name has 19 characters; cut to 15 it would read "linux_backend_t". The test binary must
    // keep this name for both checks to hold.
    EXPECT_EQ(ExecutableName(::getpid()), "linux_backend_tests");
    EXPECT_FALSE(ExecutableName(-1));
}

}  // namespace
