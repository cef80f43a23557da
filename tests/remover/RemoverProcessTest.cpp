// The uninstaller's real services and program under a temporary install root: /proc, the
// remove program, the silent mode and the privileged helper. Stand-ins named InkHost and
// InkRelay must die, InkHostX and a shell whose command line mentions InkHost must live.
#include <fcntl.h>

#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "RemoverTestSupport.h"

using namespace ink::remover;
using ink::test::InstalledTree;
using ink::test::ReadFile;
using ink::test::ReadLines;
using ink::test::StandIn;

namespace fs = std::filesystem;

namespace {

// GTEST_SKIP returns from the function it stands in, so these macros work only directly in a test
// body, before anything is started. Each expands to an if without braces and ends in the message,
// so it needs the caller's semicolon.
#define REQUIRE_PRIVATE_PIDS()               \
    if (!ink::test::InPrivatePidNamespace()) \
    GTEST_SKIP() << "kills processes by name: runs only in a private PID namespace (unshare)"
#define REQUIRE_ROOT()    \
    if (::geteuid() != 0) \
    GTEST_SKIP() << "the removal without pkexec needs root"

// Opens and closes the file for every line, so the line is written out before the remove script, a
// separate process, appends its own. The journal thus keeps the true order of events.
void Append(const fs::path& file, const std::string& line) {
    std::ofstream(file, std::ios::app) << line << "\n";
}

// Journals the rights check and the stops into the file the remove script appends to.
class JournalRights final : public Rights {
  public:
    // Holds a reference to the real object, which must outlive this wrapper.
    JournalRights(Rights& real, fs::path journal) : m_Real(real), m_Journal(std::move(journal)) {}
    bool IsAdministrator() const override {
        Append(m_Journal, "rights");
        return m_Real.IsAdministrator();
    }
    int RunPrivileged(const Locations& locations) override {
        // Makes a detour through the privileged helper visible: a run as root must not leave this
        // line.
        Append(m_Journal, "helper");
        return m_Real.RunPrivileged(locations);
    }

  private:
    Rights& m_Real;
    fs::path m_Journal;
};

class JournalStopper final : public ProcessStopper {
  public:
    JournalStopper(ProcessStopper& real, fs::path journal)
        : m_Real(real), m_Journal(std::move(journal)) {}
    int StopByName(const std::string& name) override {
        // Stops first and journals afterwards, because the line includes the number of processes
        // stopped, as in "stop InkHost 1".
        const int n = m_Real.StopByName(name);
        Append(m_Journal, "stop " + name + " " + std::to_string(n));
        return n;
    }

  private:
    ProcessStopper& m_Real;
    fs::path m_Journal;
};

class StderrLog final : public Log {
  public:
    void Write(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// Every process of the "survivors" set must outlive the removal.
struct Processes {
    // The members start their processes on construction. InkHostX is one letter longer than the
    // target and InkHos one shorter, so matching by prefix in either direction would kill a
    // process that must live.
    StandIn host{"InkHost"};
    StandIn relay{"InkRelay"};
    StandIn hostX{"InkHostX"};
    StandIn prefix{"InkHos"};
    // The second command keeps the shell itself running: with a single command some shells replace
    // themselves by it, and the command line naming InkHost would be lost.
    StandIn shell{std::vector<std::string>{"/bin/sh", "-c", "sleep 60; echo InkHost InkRelay"}};

    void ExpectStoppedAndSpared() {
        EXPECT_EQ(host.EndSignal(), SIGKILL);
        EXPECT_EQ(relay.EndSignal(), SIGKILL);
        EXPECT_TRUE(hostX.Alive());
        EXPECT_TRUE(prefix.Alive());
        EXPECT_TRUE(shell.Alive()) << "a command line that mentions the name is not the process";
    }
};

// Each path of the removal list must be gone, except kept, which must still exist. Neighbours are
// files beside the installation that the removal must not touch.
void ExpectRemoved(const InstalledTree& tree, const std::string& kept = "") {
    for (const std::string& path : RemovalList(tree.locations))
        EXPECT_EQ(fs::exists(path), path == kept) << path;
    for (const fs::path& neighbour : tree.Neighbours())
        EXPECT_TRUE(fs::exists(neighbour)) << neighbour;
}

void ExpectUntouched(const InstalledTree& tree) {
    for (const std::string& path : RemovalList(tree.locations))
        EXPECT_TRUE(fs::exists(path)) << path;
}

// A status of -1 means that the program was not configured or was ended by a signal; neither
// matches an exit status the tests expect.
struct RunResult {
    int status = -1;
    std::string stderrText;
};

// Runs the built InkRemover with `args` and the environment changes (empty value: unset).
RunResult RunRemover(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const fs::path& stderrFile) {
    const char* program = std::getenv("INK_REMOVER_PROGRAM");
    if (!program)
        return {};
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // Points into the strings of argv, so argv must not change from here until execv. The closing
    // null pointer is required by execv.
    std::vector<char*> cargs;
    for (auto& a : argv)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Runs in the child, so the test's own environment stays as it was.
        for (const auto& [name, value] : env) {
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        // Sending stderr to a file, not a pipe, lets the parent simply wait: no output can fill a
        // buffer and stall the child.
        const int fd = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
            ::dup2(fd, 2);
        ::execv(cargs[0], cargs.data());
        ::_exit(126);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The file is read after the child has ended, so the text is complete. A program that cannot
    // be executed shows up as status 126.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(stderrFile)};
}

TEST(ProcProcessStopper, KillsExactNamesOnly) {
    REQUIRE_PRIVATE_PIDS();
    Processes p;
    ProcProcessStopper stopper;
    // Exactly one pid, although InkHostX, InkHos and a shell mentioning the name run at the same
    // time.
    EXPECT_EQ(stopper.FindByName("InkHost"), std::vector<int>{p.host.Pid()});
    EXPECT_TRUE(stopper.FindByName("").empty());
    EXPECT_TRUE(stopper.FindByName("NoSuchProgram").empty());
    EXPECT_EQ(stopper.StopByName("InkHost"), 1);
    EXPECT_EQ(p.host.EndSignal(), SIGKILL);
    // Stopping one name must leave the other target running until its own turn.
    EXPECT_TRUE(p.relay.Alive());
    EXPECT_EQ(stopper.StopByName("InkRelay"), 1);
    p.ExpectStoppedAndSpared();
    EXPECT_EQ(stopper.StopByName("InkRelay"), 0) << "nothing left to stop";
}

TEST(RemoverServices, RightsThenServiceThenRelayThenTheSixRemovals) {
    REQUIRE_PRIVATE_PIDS();
    REQUIRE_ROOT();
    InstalledTree tree;
    Processes p;
    const fs::path journal = tree.Dir() / "journal";
    // Neither path exists. As root the delegate must remove the files directly, so nothing may try
    // to launch them.
    PolkitRights realRights("/nonexistent/pkexec", "/nonexistent/InkRemover");
    ProcProcessStopper realStopper;
    JournalRights rights(realRights, journal);
    JournalStopper stopper(realStopper, journal);
    SpawnFileRemover remover(tree.RemoveScript(journal, "", true));
    StderrLog log;
    AppDelegate delegate(tree.locations, rights, stopper, remover, log);
    delegate.UninstallDriver();

    // The whole journal is compared, so order, counts and the absence of a "helper" line are all
    // checked: rights first, then both stops, then one remove call for each path in list order.
    std::vector<std::string> expected = {"rights", "stop InkHost 1", "stop InkRelay 1"};
    for (const std::string& path : RemovalList(tree.locations))
        expected.push_back("remove -rf " + path);
    EXPECT_EQ(ReadLines(journal), expected);
    EXPECT_TRUE(log.lines.empty());
    p.ExpectStoppedAndSpared();
    ExpectRemoved(tree);
}

// The built program, silently (what the update checker runs) and as the privileged helper.
struct ProgramCase {
    const char* name;
    std::vector<std::string> args;  // "<root>", "<units>" are replaced
    bool failingApps;               // the remove program fails for the applications folder
    int exitStatus;
};

// GoogleTest finds this function by argument type and uses it to print the parameter in messages.
void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture holds no state; each case builds its own tree and processes in the test body.
class RemoverProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(RemoverProgram, RemovesEverythingItCan) {
    REQUIRE_PRIVATE_PIDS();
    REQUIRE_ROOT();
    const ProgramCase& c = GetParam();
    InstalledTree tree;
    Processes p;
    const fs::path journal = tree.Dir() / "journal";
    const std::string apps = tree.locations.root + "/Applications/DEVadozu";
    // The empty value makes RunRemover unset INK_REMOVE_PROGRAM, so a setting in the caller's
    // environment cannot leak into the test. The missing pkexec ensures that success cannot come
    // from a launched helper.
    std::map<std::string, std::string> env = {
        {"INK_ROOT", tree.locations.root},
        {"INK_SYSTEMD_USER_DIR", tree.locations.unitDir},
        {"INK_REMOVE_PROGRAM", ""},
        {"INK_PKEXEC_PROGRAM", "/nonexistent/pkexec"},
    };
    if (c.failingApps) {
        const std::string script = tree.RemoveScript(journal, apps, true);
        // The helper reads the remove program from the installed configuration only.
        ink::test::WriteFile(tree.Dir() / "root/etc/inkdriver.conf", "REMOVE_PROGRAM = " + script);
    }
    std::vector<std::string> args = c.args;
    // The temporary root is known only at run time, so the case table holds placeholders. "<root>"
    // and "<units>" are replaced in place; other arguments stay as they are.
    for (auto& a : args) {
        if (a == "<root>")
            a = tree.locations.root;
        if (a == "<units>")
            a = tree.locations.unitDir;
    }
    const RunResult run = RunRemover(args, env, tree.Dir() / "stderr");
    // With one failed removal the silent mode still ends with 0, while the helper reports 1. Both
    // must write the error to stderr.
    EXPECT_EQ(run.status, c.exitStatus) << run.stderrText;
    p.ExpectStoppedAndSpared();
    if (c.failingApps) {
        EXPECT_NE(run.stderrText.find("Error: 3"), std::string::npos) << run.stderrText;
        // The program runs in its own process without the journalling wrappers, so the journal
        // holds only the script's lines: six removals, the failed one among them.
        EXPECT_EQ(ReadLines(journal).size(), 6u) << "every removal is attempted";
        // The neighbours' check covers etc/inkdriver.conf, rewritten above.
        ExpectRemoved(tree, apps);
    } else {
        EXPECT_EQ(run.stderrText, "");
        ExpectRemoved(tree);
    }
}

// The last argument names each test after its case. GoogleTest allows only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoverProgram,
    testing::Values(ProgramCase{"Silent", {"-hide"}, false, 0},
                    ProgramCase{"SilentWithAFailedRemoval", {"-hide", "x"}, true, 0},
                    ProgramCase{"Helper", {"-privileged", "<root>", "<units>"}, false, 0},
                    ProgramCase{
                        "HelperWithAFailedRemoval", {"-privileged", "<root>", "<units>"}, true, 1}),
    [](const testing::TestParamInfo<ProgramCase>& p) { return std::string(p.param.name); });

// Covers both locations missing, a relative root, and a relative unit folder followed by an extra
// argument. Needs neither root nor private pids, as the program must refuse before it stops or
// removes anything.
TEST(RemoverProgramHelper, RefusesRelativeOrMissingLocations) {
    InstalledTree tree;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-privileged"},
          std::vector<std::string>{"-privileged", "root", tree.locations.unitDir},
          std::vector<std::string>{"-privileged", tree.locations.root, "units", "extra"}}) {
        const RunResult run = RunRemover(args, {}, tree.Dir() / "stderr");
        // Status 2 stands for refused arguments, apart from the 1 that the helper gives for a
        // failed removal.
        EXPECT_EQ(run.status, 2) << args.size();
    }
    ExpectUntouched(tree);
}

TEST(PolkitRights, StartsOneHelperWithTheLocationsAsArguments) {
    InstalledTree tree;
    const fs::path record = tree.Dir() / "launcher-args";
    const fs::path launcher = tree.Dir() / "pkexec";
    // Stands in for pkexec: records its arguments, then reports a dismissed dialog.
    ink::test::WriteFile(launcher, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" +
                                       record.string() + "'; done\nexit 126\n");
    // Without the execute permission the script could not be launched, and the test would not
    // reach the dismissed case.
    fs::permissions(launcher, fs::perms::owner_all);
    PolkitRights rights(launcher.string(), "/opt/x/Applications/DEVadozu/InkRemover");
    // The script's exit status 126 must come back as a dismissed authorization, not as a general
    // failure.
    EXPECT_EQ(rights.RunPrivileged(tree.locations), kAuthorizationDismissed);
    // The script writes one line for each argument and appends, so this comparison also shows that
    // paths arrive as whole arguments and that the launcher ran only once.
    EXPECT_EQ(ReadLines(record),
              (std::vector<std::string>{"/opt/x/Applications/DEVadozu/InkRemover", "-privileged",
                                        tree.locations.root, tree.locations.unitDir}));
    // A launcher that does not exist must be told apart from a dialog the user dismissed.
    PolkitRights missing((tree.Dir() / "no-pkexec").string(), "/x");
    EXPECT_EQ(missing.RunPrivileged(tree.locations), kLauncherMissing);
    ExpectUntouched(tree);
}

}  // namespace
