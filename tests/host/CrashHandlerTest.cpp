// Crash report: the mail link and the two log lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "inkhost/CrashHandler.h"

namespace ink::host::test {
namespace {

// Notes each URL before it answers, so a test can see what was tried even when opening is made to
// fail. OpenPath records nothing.
struct FakeLauncher : platform::Launcher {
    bool result;
    std::vector<std::string> urls;
    explicit FakeLauncher(bool r) : result(r) {}
    bool OpenPath(const std::string&) override { return result; }
    bool OpenUrl(const std::string& url) override {
        urls.push_back(url);
        return result;
    }
};

struct FakeLog : platform::SystemLog {
    std::vector<std::string> lines;
    void Write(const std::string& line) override { lines.push_back(line); }
};

TEST(CrashHandler, OpensTheMailLinkAndAlwaysLogsBothLines) {
    const ExceptionReport report{"std::runtime_error", "disk gone", {"0 main", "1 start"}};
    // Both outcomes must give the same link and the same two lines: a launcher that fails must not
    // keep the crash out of the log. The fakes are new in each round, so the counts start at zero.
    for (bool opens : {true, false}) {
        FakeLauncher launcher(opens);
        FakeLog log;
        UncaughtExceptionHandler(report, launcher, log, "help@example.invalid");
        ASSERT_EQ(launcher.urls.size(), 1u);
        EXPECT_EQ(launcher.urls[0],
                  "mailto://help@example.invalid?subject=bug报告&body=感谢您的配合!<br><br><br>"
                  "错误详情:<br>std::runtime_error<br>--------------------------<br>disk gone"
                  "<br>---------------------<br>0 main<br>1 start");
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[0], "InkHost, CRASH: std::runtime_error: disk gone");
        // Frames are indented by four spaces and separated by commas, with none after the last.
        EXPECT_EQ(log.lines[1], "InkHost, Stack Trace: (\n    0 main,\n    1 start\n)");
    }
}

TEST(CrashHandler, EmptyStackStillGivesAWholeLink) {
    const std::string link = BuildCrashMailLink({"E", "R", {}}, "m");
    // With no frames the link ends right after the separator and its line break, so nothing is cut
    // off or left dangling.
    EXPECT_TRUE(link.ends_with("<br>R<br>---------------------<br>")) << link;
}

TEST(CrashHandler, InstallAndUninstallRestoreTheTerminateHandler) {
    FakeLauncher launcher(false);
    FakeLog log;
    // Whatever handler was set before, by the runtime or by the test framework, is the one that
    // has to come back, so it is remembered rather than assumed.
    const std::terminate_handler before = std::get_terminate();
    InstallUncaughtExceptionHandler(launcher, log, "m");
    EXPECT_NE(std::get_terminate(), before);
    // The launcher and the log are locals of this test, so the handler must be out before they are
    // destroyed.
    UninstallUncaughtExceptionHandler();
    EXPECT_EQ(std::get_terminate(), before);
}

TEST(CrashHandlerDeathTest, UncaughtExceptionIsReportedBeforeTheProcessEnds) {
    // The block runs in a child process, so its end and its handler do not touch the other tests.
    EXPECT_DEATH(
        {
            FakeLauncher launcher(false);
            struct StderrLog : platform::SystemLog {
                // EXPECT_DEATH matches the child's stderr. Lines kept in memory, as FakeLog does,
                // would be lost with the child.
                void Write(const std::string& line) override {
                    std::fprintf(stderr, "%s\n", line.c_str());
                }
            } log;
            InstallUncaughtExceptionHandler(launcher, log, "m",
                                            [] { return std::vector<std::string>{"frame0"}; });
            try {
                throw std::runtime_error("boom");
            } catch (...) {
                // Called inside the catch block, where the exception is still the current one; the
                // handler can then find "boom".
                std::terminate();  // as for an exception nothing catches
            }
        },
        "InkHost, CRASH: .*boom(.|\n)*Stack Trace: \\(\n    frame0");
}

}  // namespace
}  // namespace ink::host::test
