// What each function code does on press and release, and the record forms of a hot cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionsFixture.h"

namespace ink::host::test {
namespace {

// Codes lo … hi do the same; "%d" in an expectation stands for the code.
struct CodeRow {
    // Both ends are included, and a row for a single code repeats it.
    int lo, hi;
    const char* keyStroke;
    const char* appPath;
    Words press;
    Words release;
};

// Begins with the ROOT value that Rig configures, so the two must change together.
const char* const kPane = "open:/test/root/Library/PreferencePanes/InkPrefs.prefPane/InkPrefs";
// The "stdout:" prefix is added by Play; the program itself prints just the rest of the line.
const char* const kUnknown = "stdout:unknown function %d";

// Rows that expect nothing still carry a key text and a path where the code should ignore them, so
// a stray use would show up as an extra word. Silent codes such as 10 to 19 differ from unknown
// ones such as 41 to 49, which print a message on press and again on release. Release order
// matters too: code 7 lets its keys go in text order, while the built-in shortcuts, such as code
// 8, let them go in reverse.
const CodeRow kCodes[] = {
    {0, 0, "", "", {kUnknown}, {kUnknown}},
    {1, 1, "", "", {"btn1/b0/p255"}, {"btn2/b0/p0"}},
    {2, 2, "", "", {"btn3/b0/p255"}, {"btn4/b0/p0"}},
    {3, 3, "", "", {"btn25/b2/p255"}, {"btn26/b2/p0"}},
    {4, 4, "", "", {"btn1/b0/p255", "btn2/b0/p0"}, {"btn1/b0/p255", "btn2/b0/p0"}},
    {5, 5, "", "", {"scroll+10"}, {"scroll+10"}},
    {6, 6, "", "", {"scroll-10"}, {"scroll-10"}},
    {7, 7, "{CTRL}c", "", {"key59+", "key8+"}, {"key59-", "key8-"}},
    {8, 8, "", "", {"key55+", "key6+"}, {"key6-", "key55-"}},
    {9, 9, "", "", {"key55+", "key56+", "key6+"}, {"key6-", "key56-", "key55-"}},
    {10, 19, "a", "/bin/x", {}, {}},
    {20, 20, "", "", {"fine:on"}, {}},
    {21, 21, "", "", {"info:Erase"}, {}},
    {22, 22, "", "", {"info:Switch Display", "note:monitorIndexChange:4097"}, {}},
    {23, 23, "", "", {}, {}},  // no profile, so no dial to switch
    {24, 29, "a", "/bin/x", {}, {}},
    {30, 30, "", "", {"key55+", "key58+", "key6+"}, {"key6-", "key58-", "key55-"}},
    {31, 31, "", "", {"key55+", "key56+", "key6+"}, {"key6-", "key56-", "key55-"}},
    {32, 32, "", "", {"key55+", "key24+"}, {"key24-", "key55-"}},
    {33, 33, "", "", {"key55+", "key27+"}, {"key27-", "key55-"}},
    {34, 39, "a", "/bin/x", {}, {}},
    {40, 40, "", "/usr/bin/inkpaint", {"open:/usr/bin/inkpaint"}, {}},
    {41, 49, "a", "/bin/x", {kUnknown}, {kUnknown}},
    {50, 50, "{UP}&{DOWN}", "", {"key126+", "key126-"}, {"key125+", "key125-"}},
    {51, 51, "", "", {"scroll+10"}, {"scroll-10"}},
    {52,
     52,
     "",
     "",
     {"key55+", "key24+", "key24-", "key55-"},
     {"key55+", "key27+", "key27-", "key55-"}},
    {53, 53, "", "", {"key30+", "key30-"}, {"key33+", "key33-"}},
    {54, 97, "a", "/bin/x", {kUnknown}, {kUnknown}},
    {98, 98, "", "", {kPane}, {kPane}},
    {99, 99, "a", "/bin/x", {}, {}},
    {100, 100, "", "", {kUnknown}, {kUnknown}},
    {65535, 65535, "", "", {kUnknown}, {kUnknown}},
};

// Works on a copy of each word, so the shared table keeps its "%d" for the next code of the range.
// With code 41 the unknown text becomes "stdout:unknown function 41".
Words ForCode(const Words& words, int code) {
    Words out;
    for (std::string w : words) {
        const std::size_t at = w.find("%d");
        if (at != std::string::npos)
            w.replace(at, 2, std::to_string(code));
        out.push_back(w);
    }
    return out;
}

// One press or release, with the deferred work run and the standard output kept.
Words Play(Rig& rig, CHotCell& cell, std::uint8_t flag) {
    // Capture has to start before the action and end after the pending work, or output from either
    // would be missed.
    testing::internal::CaptureStdout();
    cell.PlayAction(flag);
    rig.sim.loop->RunPending();
    const std::string printed = testing::internal::GetCapturedStdout();
    // Printed lines are appended after the recorded words, whatever the real order was, so
    // expectations list them last.
    Words out = rig.Take();
    std::size_t start = 0;
    while (start < printed.size()) {
        // A last line without a newline makes `nl` npos; substr then stops at the end of the text
        // and `start` jumps to the size, ending the loop. "ab\ncd" gives "stdout:ab" and
        // "stdout:cd".
        const std::size_t nl = printed.find('\n', start);
        out.push_back("stdout:" + printed.substr(start, nl - start));
        start = nl == std::string::npos ? printed.size() : nl + 1;
    }
    return out;
}

TEST(FunctionCodes, PressAndReleaseOfEveryCode) {
    for (const CodeRow& row : kCodes) {
        // The counter is an int on purpose of range: a 16-bit one would wrap from 65535 to 0 and
        // the last row would never end.
        for (int code = row.lo; code <= row.hi; ++code) {
            SCOPED_TRACE(testing::Message() << "code " << code);
            // A new rig for each code keeps state such as fine mode from leaking into the next
            // one. Press and release share the rig and the cell, since a release may depend on its
            // press.
            Rig rig;
            auto cell = rig.Cell(static_cast<std::uint16_t>(code), row.keyStroke, row.appPath);
            EXPECT_EQ(Play(rig, *cell, 1), ForCode(row.press, code));
            EXPECT_EQ(Play(rig, *cell, 0), ForCode(row.release, code));
        }
    }
}

TEST(FunctionCodes, AnyNonZeroFlagPresses) {
    Rig rig;
    auto click = rig.Cell(kFnRightClick);
    click->PlayAction(2);  // a touch gesture's state byte
    auto wheel = rig.Cell(kFnDialWheel);
    wheel->PlayAction(0x80);
    auto keys = rig.Cell(kFnKeyboard, "a");
    keys->PlayAction(7);
    // Nothing is released, so the typed key appears with its down half alone.
    EXPECT_EQ(rig.Take(), (Words{"btn3/b0/p255", "scroll+10", "key0+"}));
}

TEST(FunctionCodes, WithoutKeyboardOnlyKeysAreDropped) {
    Rig rig;
    rig.World().SetKeyboardAvailable(false);
    // Three codes that would type and one that scrolls: the lone scroll word shows that a missing
    // keyboard does not stop the other output.
    for (std::uint16_t code : {kFnUndo, kFnKeyboard, kFnDialZoom, kFnWheelForward}) {
        auto cell = rig.Cell(code, "abc");
        cell->PlayAction(1);
    }
    EXPECT_EQ(rig.Take(), (Words{"scroll+10"}));
}

TEST(FunctionCodes, ProgramPathKeepsAllItsBytes) {
    Rig rig;
    const std::string path = "/" + std::string(258, 'p');  // 259 bytes, the record's most
    auto cell = rig.Cell(kFnRun, "", path);
    cell->PlayAction(1);
    // One word with the complete path; a shortened one would differ.
    EXPECT_EQ(rig.Take(), (Words{"open:" + path}));
}

TEST(HotCellRecords, RoundTripKeepsEveryField) {
    HOTCELL_STRUCT in = ZeroRecord<HOTCELL_STRUCT>();
    in.ButtonFunction = 0x10007;                          // only the low 16 bits are a code
    std::memset(in.KeyStroke, 'k', sizeof in.KeyStroke);  // a full field without a NUL
    // Leaves the 260th byte at the zero from ZeroRecord, so this path is terminated and can come
    // back unchanged.
    std::memset(in.AppPath, 'p', 259);
    CHotCell cell;
    cell.SetHotcellStruct(&in);
    EXPECT_EQ(cell.m_nFunction, 7);

    HOTCELL_STRUCT out;
    // The output starts as garbage, so a byte that GetHotcellStruct failed to write would show in
    // the comparisons below.
    std::memset(&out, 0xAB, sizeof out);
    cell.GetHotcellStruct(&out);
    // Compares the whole field, so its upper half must have been cleared as well as the code
    // stored.
    EXPECT_EQ(out.ButtonFunction, 7);
    EXPECT_EQ(std::memcmp(out.KeyStroke, in.KeyStroke, sizeof in.KeyStroke), 0);
    EXPECT_EQ(std::memcmp(out.AppPath, in.AppPath, sizeof in.AppPath), 0);

    // A path that fills all 260 bytes keeps 259 of them and its terminator.
    std::memset(in.AppPath, 'q', sizeof in.AppPath);
    cell.SetHotcellStruct(&in);
    EXPECT_EQ(FixedStringLength(cell.m_szAppPath), 259u);
}

TEST(HotCellRecords, TouchGestureCarriesItsName) {
    TOUCH_GESTURE in = ZeroRecord<TOUCH_GESTURE>();
    CopyFixedString(in.Name, "Two-finger scroll", 17);
    in.HotCell.ButtonFunction = kFnWheelForward;
    CHotCell cell;
    cell.SetTouchGesture(&in);
    TOUCH_GESTURE out;
    std::memset(&out, 0xAB, sizeof out);
    cell.GetTouchGesture(&out);
    // Compares the complete record, including the unused tail of the name and the empty texts of
    // the cell, which therefore have to be written as zeros.
    EXPECT_EQ(std::memcmp(&out, &in, sizeof in), 0);
}

}  // namespace
}  // namespace ink::host::test
