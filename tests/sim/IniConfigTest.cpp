/*
 * Tests name=value configuration lookup: parsed text supplies the values, an environment variable
 * overrides them, and the caller's fallback serves names found in neither. The tests change the
 * process environment and unset their variables at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/common/IniConfig.h"

namespace ink::platform::common {
namespace {

TEST(IniConfigTest, ReadsNameValueLinesAndEnvironmentWins) {
    // No such file exists, so the first lookup falls back; Parse() then supplies the text
    // directly.
    IniConfig config("/nonexistent/inkdriver.conf");
    EXPECT_EQ(config.Get("support_mail", "fallback"), "fallback");
    config.Parse(
        "# comment\n"
        "; another = comment\n"
        "[section]\n"
        "  Support_Mail =  help@example.org  \r\n"
        "web_address = http://example.org/a#b=c\n"
        "quoted = \"  spaced  \"\n"
        "empty =\n"
        "no equals sign\n"
        "= nameless\n");
    // Names match in any case. Only the first equals sign splits a line, a # inside a value is
    // kept, and quotes preserve outer spaces.
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {
        {"support_mail", "help@example.org"},
        {"SUPPORT_MAIL", "help@example.org"},
        {"web_address", "http://example.org/a#b=c"},
        {"quoted", "  spaced  "},
        {"empty", ""},
        {"another", "fallback"},
        {"no equals sign", "fallback"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(config.Get(c.name, "fallback"), c.value) << c.name;

    EXPECT_EQ(IniConfig::EnvironmentName("version-file.url"), "INK_VERSION_FILE_URL");
    ASSERT_EQ(::setenv("INK_SUPPORT_MAIL", "other@example.org", 1), 0);
    // A variable that is set but empty still wins, giving "" and not the fallback.
    ASSERT_EQ(::setenv("INK_UNLISTED", "", 1), 0);
    EXPECT_EQ(config.Get("support_mail", "fallback"), "other@example.org");
    EXPECT_EQ(config.Get("unlisted", "fallback"), "");
    ::unsetenv("INK_SUPPORT_MAIL");
    ::unsetenv("INK_UNLISTED");
}

TEST(IniConfigTest, InkRootDefaultsToTheBuiltRoot) {
    ::setenv("INK_ROOT", "/tmp/some root", 1);
    EXPECT_EQ(InkRoot(), "/tmp/some root");
    ::unsetenv("INK_ROOT");
    EXPECT_FALSE(InkRoot().empty());
}

}  // namespace
}  // namespace ink::platform::common
