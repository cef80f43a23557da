// The uninstaller's decisions with stand-in services: arguments, rights, order, failures.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inkremover/AppDelegate.h"

using namespace ink::remover;

namespace {

// Every service call lands in one journal, so the order across services shows.
struct Journal {
    std::vector<std::string> lines;
};

// Answers the administrator question with a constant and returns a fixed helper status without
// starting a program, so a test can pick each outcome freely. The journal is held by reference and
// must outlive the fake.
class FakeRights final : public Rights {
  public:
    FakeRights(Journal& journal, bool admin, int helperStatus)
        : m_Journal(journal), m_Admin(admin), m_HelperStatus(helperStatus) {}
    // A const method can still add a line, because m_Journal is a reference and constness does not
    // reach through it.
    bool IsAdministrator() const override {
        m_Journal.lines.push_back("rights");
        return m_Admin;
    }
    // Both paths go into the journal line, so swapped or wrong locations show up as a mismatch
    // with kHelper.
    int RunPrivileged(const Locations& locations) override {
        m_Journal.lines.push_back("helper " + locations.root + " " + locations.unitDir);
        return m_HelperStatus;
    }

  private:
    Journal& m_Journal;
    bool m_Admin;
    int m_HelperStatus;
};

class FakeStopper final : public ProcessStopper {
  public:
    explicit FakeStopper(Journal& journal) : m_Journal(journal) {}
    int StopByName(const std::string& name) override {
        m_Journal.lines.push_back("stop " + name);
        return 1;
    }

  private:
    Journal& m_Journal;
};

class FakeRemover final : public FileRemover {
  public:
    FakeRemover(Journal& journal, std::string failing) : m_Journal(journal), m_Failing(failing) {}
    int Remove(const std::string& path) override {
        m_Journal.lines.push_back("remove " + path);
        // Only an exact match of the whole path fails. The 3 is what later appears in the log as
        // "Error: 3".
        return path == m_Failing ? 3 : 0;
    }

  private:
    Journal& m_Journal;
    std::string m_Failing;
};

class FakeLog final : public Log {
  public:
    // Log lines stay in a list of their own, so their order relative to the service calls is not
    // checked.
    void Write(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

const Locations kLocations{"/opt/ink", "/usr/lib/systemd/user"};

// Written out in full instead of being built from kLocations, so a change to either path there
// must be repeated here and in kHelper. The order is part of the expectation, since the journal is
// compared as a whole.
const std::vector<std::string> kRemovals = {
    "remove /usr/lib/systemd/user/org.inkdriver.InkHost.service",
    "remove /usr/lib/systemd/user/org.inkdriver.InkRelay.service",
    "remove /opt/ink/Library/Application Support/DEVadozu",
    "remove /opt/ink/Applications/DEVadozu",
    "remove /opt/ink/Library/PreferencePanes/InkPrefs.prefPane",
    "remove /opt/ink/Library/Preferences/DEVadozu",
};

// The first list is taken by value, so appending to it leaves the caller's list unchanged.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The vectors carry no closing null pointer as a real argv does, so RunHide must stay within argc.
// With one argument there is no argv[1] to look at.
TEST(RemoverArguments, HideOnlyAsTheFirstArgument) {
    struct Case {
        std::vector<const char*> argv;
        bool hide;
    };
    const Case cases[] = {
        {{"InkRemover"}, false},
        {{"InkRemover", "-hide"}, true},
        {{"InkRemover", "-hide", "more"}, true},
        {{"InkRemover", "x", "-hide"}, false},
        {{"InkRemover", "-hidden"}, false},
        {{"InkRemover", "-HIDE"}, false},
        {{"InkRemover", ""}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunHide(static_cast<int>(c.argv.size()), c.argv.data()), c.hide)
            << c.argv.size() << " arguments, second: " << (c.argv.size() > 1 ? c.argv[1] : "-");
    }
}

// The name becomes part of the test's name, so it must be unique in the suite and made of
// characters GoogleTest accepts there.
struct RightsCase {
    const char* name;
    bool admin;
    int helperStatus;
    std::vector<std::string> journal;
    std::vector<std::string> log;
};

// GoogleTest finds this overload through the namespace of RightsCase; without it a failure would
// print the struct as raw bytes.
void PrintTo(const RightsCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoverRights : public testing::TestWithParam<RightsCase> {};

TEST_P(RemoverRights, StepsFollowTheRights) {
    const RightsCase& c = GetParam();
    Journal journal;
    FakeRights rights(journal, c.admin, c.helperStatus);
    FakeStopper stopper(journal);
    FakeRemover remover(journal, "");
    FakeLog log;
    AppDelegate delegate(kLocations, rights, stopper, remover, log);
    delegate.UninstallDriver();
    // Comparing complete lists also catches a call too many, for example a removal made by this
    // process after the helper has done the work.
    EXPECT_EQ(journal.lines, c.journal);
    EXPECT_EQ(log.lines, c.log);
}

const std::string kHelper = "helper /opt/ink /usr/lib/systemd/user";

// Statuses 0 and 1 leave the log empty. The two authorization constants share one text with their
// number, and the missing launcher has another text with -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoverRights,
    testing::Values(
        // Root: the rights are held; stop the service, then the relay, then remove in order.
        RightsCase{
            "Root", true, 0, Concat({"rights", "stop InkHost", "stop InkRelay"}, kRemovals), {}},
        // Not root: one helper does everything; this process stops and removes nothing.
        RightsCase{"HelperDone", false, 0, {"rights", kHelper}, {}},
        RightsCase{"HelperHadFailures", false, 1, {"rights", kHelper}, {}},
        RightsCase{"Dismissed",
                   false,
                   kAuthorizationDismissed,
                   {"rights", kHelper},
                   {"Copy Rights Unsuccessful: 126"}},
        RightsCase{"Refused",
                   false,
                   kAuthorizationRefused,
                   {"rights", kHelper},
                   {"Copy Rights Unsuccessful: 127"}},
        RightsCase{"NoLauncher",
                   false,
                   kLauncherMissing,
                   {"rights", kHelper},
                   {"Error Creating Initial Authorization: -1"}}),
    [](const testing::TestParamInfo<RightsCase>& p) { return std::string(p.param.name); });

TEST(RemoverSteps, AFailedRemovalIsLoggedAndTheRestStillDone) {
    for (std::size_t failing = 0; failing < kRemovals.size(); ++failing) {
        Journal journal;
        FakeRights rights(journal, true, 0);
        FakeStopper stopper(journal);
        // Dropping the seven characters of "remove " leaves the bare path, so round 0 fails
        // /usr/lib/systemd/user/org.inkdriver.InkHost.service.
        FakeRemover remover(journal, kRemovals[failing].substr(7));
        FakeLog log;
        AppDelegate delegate(kLocations, rights, stopper, remover, log);
        EXPECT_EQ(delegate.RemoveSuite(), 1) << failing;
        // No "rights" line is expected, because RemoveSuite is called directly and the question of
        // rights is asked in UninstallDriver.
        EXPECT_EQ(journal.lines, Concat({"stop InkHost", "stop InkRelay"}, kRemovals)) << failing;
        EXPECT_EQ(log.lines, std::vector<std::string>{"Error: 3"}) << failing;
    }
}

}  // namespace
