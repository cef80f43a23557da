// The keystroke language: characters, key names, modifier order, dial halves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionsFixture.h"
#include "inkhost/Keystroke.h"

namespace ink::host::test {
namespace {

struct KeyCase {
    std::string text;
    Words press;    // ParseKeyboard with flag 1
    Words release;  // ParseKeyboard with flag 0
};

class KeystrokeText : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeystrokeText, PostsItsItemsInTextOrder) {
    Rig rig;
    pf::EventSink& sink = *rig.sim.platform.events;
    const KeyCase& c = GetParam();
    ParseKeyboard(sink, c.text.data(), c.text.size(), 1);
    EXPECT_EQ(rig.Take(), c.press);
    ParseKeyboard(sink, c.text.data(), c.text.size(), 0);
    EXPECT_EQ(rig.Take(), c.release);
}

INSTANTIATE_TEST_SUITE_P(
    Keystroke, KeystrokeText,
    ::testing::Values(
        KeyCase{"{CTRL}c", {"key59+", "key8+"}, {"key59-", "key8-"}},
        KeyCase{"ab", {"key0+", "key11+"}, {"key0-", "key11-"}},
        KeyCase{"{COMMAND}{SHIFT}s", {"key55+", "key56+", "key1+"}, {"key55-", "key56-", "key1-"}},
        // An upper-case letter carries its own Shift, around the key.
        KeyCase{"S", {"key56+", "key1+"}, {"key1-", "key56-"}},
        KeyCase{"A+!", {"key56+", "key0+", "key24+"}, {"key0-", "key56-", "key24-"}},
        KeyCase{"{ctrl}", {}, {}},
        KeyCase{"{PAGE UP}{PAGE DOWN}{PAGE  UP}", {"key116+", "key121+"}, {"key116-", "key121-"}},
        KeyCase{"x{F5", {"key7+"}, {"key7-"}},  // an unclosed "{" ends the text
        KeyCase{"{ALT}{F1}{F12}{ESC}{ENTER}{SPACE}",
                {"key58+", "key122+", "key111+", "key53+", "key36+", "key49+"},
                {"key58-", "key122-", "key111-", "key53-", "key36-", "key49-"}},
        KeyCase{"{DELETE}{BACKSPACE}{LEFT}{RIGHT}{UP}{DOWN}",
                {"key51+", "key117+", "key123+", "key124+", "key126+", "key125+"},
                {"key51-", "key117-", "key123-", "key124-", "key126-", "key125-"}},
        // Names are exact: an empty one, one with a stray "{" or blank, none of them post.
        KeyCase{"{}{{CTRL}{ UP}{UP }z", {"key6+"}, {"key6-"}},
        // A "}" outside a token, a blank and "&" are characters outside the table.
        KeyCase{"}a &{CTRL}}", {"key0+", "key59+"}, {"key0-", "key59-"}},
        KeyCase{"Z9`\\[];,./-",
                {"key56+", "key6+", "key25+", "key39+", "key42+", "key33+", "key30+", "key41+",
                 "key43+", "key47+", "key44+", "key27+"},
                {"key6-", "key56-", "key25-", "key39-", "key42-", "key33-", "key30-", "key41-",
                 "key43-", "key47-", "key44-", "key27-"}},
        // Text ends at its NUL.
        KeyCase{std::string("a\0b", 3), {"key0+"}, {"key0-"}}));

TEST(Keystroke, FullFieldWithoutTerminatorStopsAtItsEnd) {
    Rig rig;
    char field[100];
    std::memset(field, 'q', sizeof field);
    ParseKeyboard(*rig.sim.platform.events, field, sizeof field, 1);
    EXPECT_EQ(rig.Take(), Words(100, "key12+"));
}

struct DialCase {
    std::string text;
    std::uint8_t flag;
    Words taps;
};

class DialText : public ::testing::TestWithParam<DialCase> {};

TEST_P(DialText, TapsOneHalf) {
    Rig rig;
    const DialCase& c = GetParam();
    ParseDialKeyboard(*rig.sim.platform.events, c.text.data(), c.text.size(), c.flag);
    EXPECT_EQ(rig.Take(), c.taps);
}

INSTANTIATE_TEST_SUITE_P(
    Keystroke, DialText,
    ::testing::Values(DialCase{"{UP}&{DOWN}", 1, {"key126+", "key126-"}},
                      DialCase{"{UP}&{DOWN}", 0, {"key125+", "key125-"}},
                      DialCase{"[&]", 1, {"key33+", "key33-"}},
                      DialCase{"[&]", 0, {"key30+", "key30-"}}, DialCase{"a&", 0, {}},
                      DialCase{"&a", 1, {}}, DialCase{"{UP}", 1, {}},  // no "&": no halves, nothing
                      DialCase{"{UP}", 0, {}},
                      DialCase{"Z&z", 2, {"key56+", "key6+", "key6-", "key56-"}},
                      // Only the first "&" splits; the rest is text of the second half.
                      DialCase{"a&b&c", 0, {"key11+", "key8+", "key11-", "key8-"}},
                      DialCase{"{CTRL}{SHIFT}z&{UP",
                               1,
                               {"key59+", "key56+", "key6+", "key59-", "key56-", "key6-"}},
                      DialCase{"{CTRL}{SHIFT}z&{UP", 0, {}}));

}  // namespace
}  // namespace ink::host::test
