// The action menus, the keystroke editing of the assignment dialogs, the fixed-field copy,
// the control-index mapping, and the Function tab's application list and frames.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "OfflineTablet.h"
#include "inkprefs/ActionModel.h"
#include "inkprefs/FunctionModel.h"
#include "inkprefs/PaneText.h"

using namespace ink;
using namespace ink::prefs;

namespace {

// Codes in menu order, submenus flattened; -1 for a separator.
std::vector<int> Codes(const std::vector<ActionMenuItem>& items) {
    std::vector<int> codes;
    for (const ActionMenuItem& i : items) {
        // A separator adds one -1 and, having no children, nothing else, so the expected lists
        // below fix the place of the separator as well as the order of the codes.
        if (i.IsSeparator())
            codes.push_back(-1);
        for (const ActionMenuItem& c : i.children)
            codes.push_back(c.code);
        // A submenu is represented by its children alone. Its own code is left out, so a list
        // holds just the codes a user can pick.
        if (!i.IsSubmenu() && !i.IsSeparator())
            codes.push_back(i.code);
    }
    return codes;
}

TEST(ActionMenus, ItemsSubmenusAndCodeRanges) {
    // Comparing whole vectors checks order as well as content: a code moved to another submenu or
    // behind the separator fails here even if the set of codes stays the same.
    EXPECT_EQ(Codes(HotKeyMenuItems()),
              (std::vector<int>{1,  2,  3,  4,  5,  6,  7,  8,  9,  20, 21,
                                22, 23, 30, 31, 32, 33, 40, -1, 99, 100}));
    EXPECT_EQ(Codes(DialMenuItems()), (std::vector<int>{51, 52, 53, 50, -1, 99, 100}));
    // Every item's code lies in the range of the submenu that holds it.
    for (const auto* menu : {&HotKeyMenuItems(), &DialMenuItems()})
        for (const ActionMenuItem& i : *menu)
            for (const ActionMenuItem& c : i.children)
                EXPECT_EQ(SubmenuKeyForCode(c.code), i.key) << c.key;
    // The table tests both ends of each range, including codes that no menu offers, such as 19 or
    // 29. Code 50 stands apart: it belongs to "keyboard" although 40 to 49 are "application".
    // Codes outside the ranges, with 0 and negative ones, give an empty key.
    const struct {
        int code;
        const char* submenu;
    } ranges[] = {{0, ""},
                  {1, "click"},
                  {6, "click"},
                  {7, "keyboard"},
                  {19, "keyboard"},
                  {20, "tablet"},
                  {29, "tablet"},
                  {30, "navigation"},
                  {39, "navigation"},
                  {40, "application"},
                  {49, "application"},
                  {50, "keyboard"},
                  {51, ""},
                  {99, ""},
                  {100, ""},
                  {-3, ""}};
    for (const auto& r : ranges)
        EXPECT_EQ(SubmenuKeyForCode(r.code), r.submenu) << r.code;
    // Every key has an English title.
    EXPECT_EQ(getString("noaction"), "No action");
    EXPECT_EQ(getString("keyboard..."), "Keystroke...");
}

TEST(Keystrokes, TokenInsertion) {
    // Item numbers start at 1 and follow the order of the pop-up. The twelve function keys take 6
    // to 17, so the table lists just the first and last of them and the loop further down covers
    // the rest.
    const struct {
        int item;
        const char* token;
    } tokens[] = {{1, "{SHIFT}"},    {2, "{CTRL}"},       {3, "{ALT}"},   {4, "{COMMAND}"},
                  {5, "{SPACE}"},    {6, "{F1}"},         {17, "{F12}"},  {18, "{LEFT}"},
                  {19, "{RIGHT}"},   {20, "{UP}"},        {21, "{DOWN}"}, {22, "{DELETE}"},
                  {23, "{PAGE UP}"}, {24, "{PAGE DOWN}"}, {25, "{ESC}"},  {26, "{BACKSPACE}"},
                  {27, "{ENTER}"}};
    for (const auto& t : tokens)
        EXPECT_EQ(AppendKeystrokeToken("a", t.item), std::string("a") + t.token) << t.item;
    // The offset of 5 skips the five items before the function keys: f = 1 asks for item 6 and
    // expects {F1}, f = 12 asks for item 17 and expects {F12}.
    for (int f = 1; f <= 12; ++f)
        EXPECT_EQ(KeystrokeToken(5 + f), "{F" + std::to_string(f) + "}");
    // Item 0 lies before the first token and 28 just after the last one, {ENTER} at 27. An item
    // without a token must leave the text as it was.
    for (const int none : {0, 28, -1})
        EXPECT_EQ(AppendKeystrokeToken("a", none), "a") << none;
}

TEST(Keystrokes, TokenWiseDelete) {
    // Two rules are at work. A text ending in "}" loses everything from the nearest "{" on, so
    // "{SHIFT}{PAGE UP}" keeps "{SHIFT}". Otherwise one whole UTF-8 character goes, whatever its
    // byte count: the last case removes three bytes at once and leaves an empty text.
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"", ""},
        {"{CTRL}", ""},
        {"a{CTRL}", "a"},
        {"{SHIFT}{PAGE UP}", "{SHIFT}"},
        {"{CTRL}c", "{CTRL}"},
        {"ab", "a"},
        {"a}", "a"},         // no "{" before the "}": the last character only
        {"{CTRL}x}", ""},    // the nearest "{" before the last "}" starts the cut
        {"x\xC3\xA9", "x"},  // a two-byte character goes whole
        {"\xE2\x82\xAC", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeleteKeystrokeToken(c.before), c.after) << c.before;
}

TEST(Keystrokes, DialTextSplitAndJoin) {
    const struct {
        const char* text;
        const char* anti;
        const char* clockwise;
    } cases[] = {
        {"{UP}&{DOWN}", "{UP}", "{DOWN}"},
        {"{UP}&", "{UP}", ""},
        {"&b", "", "b"},
        {"a&b&c", "a", "b&c"},  // the first "&" splits
        {"{UP}", "", ""},       // no "&": both empty
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // The pair comes back anticlockwise half first, the same order in which JoinDialKeystroke
        // takes its arguments.
        const auto [anti, clockwise] = SplitDialKeystroke(c.text);
        EXPECT_EQ(anti, c.anti) << c.text;
        EXPECT_EQ(clockwise, c.clockwise) << c.text;
    }
    // The "&" is written even when a half is empty, because a split needs it: "{UP}&" splits back
    // into "{UP}" and "", while a bare "{UP}" would give two empty halves and lose the keystroke.
    EXPECT_EQ(JoinDialKeystroke("{UP}", "{DOWN}"), "{UP}&{DOWN}");
    EXPECT_EQ(JoinDialKeystroke("{UP}", ""), "{UP}&");
    EXPECT_EQ(JoinDialKeystroke("", ""), "&");
}

TEST(Keystrokes, FixedFieldsTakeAtMost99Bytes) {
    HOTCELL_STRUCT h;
    // The non-zero fill makes sure that each zero byte found later was written by CopyFieldText
    // and was not there by chance.
    std::memset(&h, 0x55, sizeof h);
    // The limit counts bytes, not characters. A two-byte character after 97 others makes 99 bytes
    // and fits; after 98 it makes 100 and is refused.
    const struct {
        std::string text;
        bool stored;
    } cases[] = {
        {"", true},
        {std::string(99, 'k'), true},
        {std::string(100, 'k'), false},
        {std::string(97, 'k') + "\xC3\xA9", true},   // 99 bytes
        {std::string(98, 'k') + "\xC3\xA9", false},  // 100 bytes, though 99 characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CopyFieldText(h.KeyStroke, c.text), c.stored) << c.text.size();
        // A refused text is not cut short: the field ends up empty. The 100-byte case runs right
        // after a stored 99-byte one, so it also shows that the previous text does not survive a
        // refusal.
        EXPECT_EQ(FieldText(h.KeyStroke), c.stored ? c.text : "");
        // For a 99-byte text this is the terminator. The first case is the empty text on the 0x55
        // fill, so it also shows that the copy clears the field up to this byte and does not stop
        // after the first zero.
        EXPECT_EQ(h.KeyStroke[99], 0);
        EXPECT_EQ(CopyFieldText(h.AppPath, c.text), c.stored);  // the 260-byte field as well
        EXPECT_EQ(FieldText(h.AppPath), c.stored ? c.text : "");
    }
}

// An entry with `n` elements in each record (n dials), element i's code = 10 × page + i.
CAppEntry Entry(int n) {
    CAppEntry e(ZeroRecord<APP_ENTRY>());
    // The buffers consist of 64-bit words, so the byte size is rounded up: 9 bytes would take (9 +
    // 7) / 8 = 2 words. They have to be sized before the accessors below write Count and the
    // elements into them.
    auto sized = [](std::vector<std::uint64_t>& b, std::size_t bytes) {
        b.assign((bytes + 7) / 8, 0);
    };
    const auto count = static_cast<std::size_t>(n);
    sized(e.m_PenButton, HotCellListSize(count));
    sized(e.m_Hotkey, HotCellListSize(count));
    sized(e.m_Softkey, HotCellListSize(count));
    sized(e.m_Dial, DialListSize(count));
    sized(e.m_Touch, TouchListSize(count));
    e.PenButton()->Count = e.Hotkey()->Count = e.Softkey()->Count = e.Dial()->Count =
        e.Touch()->Count = n;
    // Each record has its own base, 100 for pen buttons up to 500 for touch, so a code found in a
    // test names both the record and the element it came from.
    for (int i = 0; i < n; ++i) {
        e.PenButton()->PenButton[i].ButtonFunction = 100 + i;
        e.Hotkey()->HotKey[i].ButtonFunction = 200 + i;
        e.Softkey()->SoftKey[i].ButtonFunction = 300 + i;
        // A dial has four functions, numbered on from dial to dial: dial 2, function 3 gets 400 +
        // 4 * 2 + 3 = 411.
        for (int f = 0; f < 4; ++f)
            e.Dial()->Dial[i].Function[f].ButtonFunction = 400 + 4 * i + f;
        e.Touch()->Gesture[i].HotCell.ButtonFunction = 500 + i;
    }
    return e;
}

TEST(ActionElements, ControlIndexPicksRecordAndElement) {
    CAppEntry e = Entry(3);
    // With three elements per record, index 3 is the first one past the end. On the dial page the
    // index counts functions: 5 is dial 1, function 1, hence code 405, and 12 is the first index
    // beyond the 3 * 4 functions.
    const struct {
        ActionPage page;
        int t;
        int code;  // -1: no element
    } cases[] = {
        {ActionPage::PenButton, 1, 101}, {ActionPage::PenButton, 2, 102},
        {ActionPage::PenButton, 3, -1},  {ActionPage::Hotkey, 0, 200},
        {ActionPage::Hotkey, 2, 202},    {ActionPage::Hotkey, -1, -1},
        {ActionPage::Softkey, 1, 301},   {ActionPage::Dial, 0, 400},
        {ActionPage::Dial, 5, 405},      {ActionPage::Dial, 11, 411},
        {ActionPage::Dial, 12, -1},      {ActionPage::Touch, 2, 502},
        {ActionPage::Touch, 3, -1},
    };
    for (const auto& c : cases) {
        const HOTCELL_STRUCT* h = ActionElement(e, c.page, c.t);
        if (c.code < 0) {
            EXPECT_EQ(h, nullptr) << int(c.page) << " " << c.t;
        } else {
            // This must be an ASSERT, since the next line dereferences the pointer.
            ASSERT_NE(h, nullptr) << int(c.page) << " " << c.t;
            EXPECT_EQ(h->ButtonFunction, c.code);
        }
    }
    EXPECT_EQ(ActionElementCount(e, ActionPage::Dial), 12);
    // A Count that claims more than the entry holds finds nothing past its bytes.
    e.Hotkey()->Count = 50;
    EXPECT_NE(ActionElement(e, ActionPage::Hotkey, 2), nullptr);
    // The bytes present decide here, not Count. Rounding a buffer up to whole words adds at most 7
    // bytes, far less than a hot cell, so index 3 cannot fit by accident.
    EXPECT_EQ(ActionElement(e, ActionPage::Hotkey, 3), nullptr);
    // No record at all.
    CAppEntry empty(ZeroRecord<APP_ENTRY>());
    EXPECT_EQ(ActionElement(empty, ActionPage::Touch, 0), nullptr);
}

TEST(ActionElements, DetailTexts) {
    // Both texts are filled in throughout, so the function code and the page alone decide which of
    // them is shown.
    HOTCELL_STRUCT h = ZeroRecord<HOTCELL_STRUCT>();
    std::strcpy(h.KeyStroke, "{CTRL}c");
    std::strcpy(h.AppPath, "/usr/bin/gimp");
    // When a page is built the code alone decides. After a choice the page counts too: 7 and 40
    // show their text everywhere but on the dial page, and 50 shows it just there.
    const struct {
        int code;
        const char* built;       // nullptr: hidden
        const char* chosenKeys;  // express keys, soft keys, touch, pen
        const char* chosenDial;
    } cases[] = {
        {7, "{CTRL}c", "{CTRL}c", nullptr},
        {50, "{CTRL}c", nullptr, "{CTRL}c"},
        {40, "/usr/bin/gimp", "/usr/bin/gimp", nullptr},
        {99, nullptr, nullptr, nullptr},
        {1, nullptr, nullptr, nullptr},
    };
    // A null expectation demands an empty optional. An optional holding an empty string does not
    // pass, because a hidden detail differs from a shown but blank one.
    auto same = [](const std::optional<std::string>& got, const char* want) {
        return want ? got && *got == want : !got;
    };
    for (const auto& c : cases) {
        h.ButtonFunction = c.code;
        EXPECT_TRUE(same(DetailTextWhenBuilt(h), c.built)) << c.code;
        for (const ActionPage p :
             {ActionPage::Hotkey, ActionPage::Softkey, ActionPage::Touch, ActionPage::PenButton})
            EXPECT_TRUE(same(DetailTextAfterChoice(p, h), c.chosenKeys)) << c.code;
        EXPECT_TRUE(same(DetailTextAfterChoice(ActionPage::Dial, h), c.chosenDial)) << c.code;
    }
}

// ---- the Function tab's application list ----

struct AppListTablet : test::OfflineTablet {
    // Entries 0 … n - 1, each with three express keys whose first holds 10 × its index.
    explicit AppListTablet(int n) {
        for (int i = 0; i < n; ++i) {
            auto e = std::make_unique<CAppEntry>(Entry(3));
            std::snprintf(e->m_AppName.AppName, sizeof e->m_AppName.AppName, "app%d", i);
            // All five buffers are viewed as one record type to set AppIndex. This works only
            // while AppIndex lies at the same offset in each of the five records.
            for (auto* b : {&e->m_PenButton, &e->m_Hotkey, &e->m_Softkey, &e->m_Dial, &e->m_Touch})
                reinterpret_cast<USERSETTINGHOTKEY*>(b->data())->AppIndex = i;
            // This replaces the code 200 set by Entry, which would be the same in every
            // application. Now entry 1 holds 10 and entry 2 holds 20, so a copied or moved entry
            // can be traced to its source.
            e->Hotkey()->HotKey[0].ButtonFunction = 10 * i;
            tablet.m_AppList.push_back(std::move(e));
        }
        // The count is kept beside the vector and does not follow it by itself, so both have to be
        // set together.
        tablet.m_AppListCount = n;
    }
    std::vector<int> AppIndexes(std::size_t entry) {
        CAppEntry& e = *tablet.m_AppList[entry];
        return {e.PenButton()->AppIndex, e.Hotkey()->AppIndex, e.Softkey()->AppIndex,
                e.Dial()->AppIndex, e.Touch()->AppIndex};
    }
};

TEST(AppList, AddCopiesEntryZeroAndSelectsTheNewEntry) {
    AppListTablet t(2);
    t.tablet.m_ApplistCurrentIndex = 1;  // the selected entry is not what is copied
    ASSERT_TRUE(AddAppEntry(t.tablet, "gimp"));
    ASSERT_EQ(t.tablet.m_AppListCount, 3);
    ASSERT_EQ(t.tablet.m_AppList.size(), 3u);
    EXPECT_EQ(t.tablet.m_ApplistCurrentIndex, 2);
    CAppEntry& added = *t.tablet.m_AppList[2];
    EXPECT_STREQ(added.m_AppName.AppName, "gimp");
    EXPECT_STREQ(added.m_AppName.AppPath, "gimp");
    EXPECT_EQ(added.Hotkey()->HotKey[0].ButtonFunction, 0);  // entry 0's, not entry 1's 10
    // This is the last function of the last dial, so it shows that the dial record was copied to
    // its end.
    EXPECT_EQ(added.Dial()->Dial[2].Function[3].ButtonFunction, 411);
    // The copy brings along entry 0's AppIndex, which must be rewritten in all five records, while
    // the source entry keeps its own.
    EXPECT_EQ(t.AppIndexes(2), (std::vector<int>{2, 2, 2, 2, 2}));
    EXPECT_EQ(t.AppIndexes(0), (std::vector<int>{0, 0, 0, 0, 0}));

    // A path of 100 bytes leaves both texts empty; the entry is still added.
    ASSERT_TRUE(AddAppEntry(t.tablet, "/" + std::string(99, 'p')));
    EXPECT_STREQ(t.tablet.m_AppList[3]->m_AppName.AppName, "");
    EXPECT_STREQ(t.tablet.m_AppList[3]->m_AppName.AppPath, "");
    ASSERT_TRUE(AddAppEntry(t.tablet, "/" + std::string(98, 'p')));
    EXPECT_EQ(std::strlen(t.tablet.m_AppList[4]->m_AppName.AppPath), 99u);

    // No entry 0, or a full list: nothing.
    AppListTablet none(0);
    EXPECT_FALSE(AddAppEntry(none.tablet, "gimp"));
    AppListTablet full(static_cast<int>(kMaxAppEntries));
    EXPECT_FALSE(AddAppEntry(full.tablet, "gimp"));
    EXPECT_EQ(full.tablet.m_AppList.size(), kMaxAppEntries);
}

TEST(AppList, RemoveReindexesTheFollowingEntries) {
    AppListTablet t(3);
    t.tablet.m_ApplistCurrentIndex = 1;
    // Entry 0 cannot be removed, as it is the template for new entries, and 3 is one past the end.
    // Both refusals leave the selection alone.
    EXPECT_FALSE(RemoveAppEntry(t.tablet, 0));
    EXPECT_FALSE(RemoveAppEntry(t.tablet, 3));
    EXPECT_EQ(t.tablet.m_ApplistCurrentIndex, 1);
    ASSERT_TRUE(RemoveAppEntry(t.tablet, 1));
    ASSERT_EQ(t.tablet.m_AppListCount, 2);
    EXPECT_EQ(t.tablet.m_ApplistCurrentIndex, 0);
    EXPECT_STREQ(t.tablet.m_AppList[1]->m_AppName.AppName, "app2");
    // Code 20 shows that the former entry 2 moved down with its own records; just the AppIndex in
    // them changes, from 2 to 1.
    EXPECT_EQ(t.tablet.m_AppList[1]->Hotkey()->HotKey[0].ButtonFunction, 20);
    EXPECT_EQ(t.AppIndexes(1), (std::vector<int>{1, 1, 1, 1, 1}));

    // The list record carries the entries in order.
    const std::vector<std::uint64_t> record = AppListRecord(t.tablet);
    // The record is held in 64-bit words and may be a little longer than the list itself, hence
    // "at least" and not "equal".
    EXPECT_GE(record.size() * 8, AppListSize(2));
    const auto* list = reinterpret_cast<const USERSETTINGAPPLIST*>(record.data());
    // 42 is the handle that OfflineTablet gives its tablet.
    EXPECT_EQ(list->DevicePtr, 42u);
    EXPECT_EQ(list->AppCount, 2);
    EXPECT_STREQ(list->AppEntry[0].AppName, "app0");
    // The second entry is reached by its byte offset: 12 bytes of header, then one whole
    // APP_ENTRY.
    const auto* second = reinterpret_cast<const APP_ENTRY*>(
        reinterpret_cast<const std::uint8_t*>(record.data()) + 12 + sizeof(APP_ENTRY));
    EXPECT_STREQ(second->AppName, "app2");
}

TEST(AppList, StripSlotsAndLabels) {
    AppListTablet one(1);
    EXPECT_EQ(AppStripLabel(one.tablet, 0), getString("allapp"));
    AppListTablet three(3);
    EXPECT_EQ(AppStripLabel(three.tablet, 0), getString("others"));
    EXPECT_EQ(AppStripLabel(three.tablet, 2), "app2");
    // If both titles were equal, the two label checks above could not tell a single entry from
    // several.
    EXPECT_NE(getString("allapp"), getString("others"));

    // Slots are 50 wide and 60 apart, starting 10 inside the strip: slot 2 begins at 5 + 10 + 2 *
    // 60 = 135.
    const std::vector<FrameD> slots = AppStripSlots({5, 2, 600, 70}, 3);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[2].x, 135);
    EXPECT_EQ(slots[2].w, 50);
    EXPECT_EQ(slots[2].h, 70);
    // Clicks sit on the edges: the left edge belongs to a slot, the right one does not, so 64 hits
    // slot 0 and 65 falls into the gap. Vertically y 71 still hits, while 72, the strip's 2 + 70,
    // misses.
    const struct {
        double x, y;
        int slot;
    } clicks[] = {{15, 10, 0}, {64, 71, 0},   {65, 10, -1}, {75, 10, 1},
                  {184, 2, 2}, {185, 10, -1}, {10, 10, -1}, {140, 72, -1}};
    for (const auto& c : clicks)
        EXPECT_EQ(AppStripHit(slots, c.x, c.y), c.slot) << c.x << "," << c.y;
}

TEST(FunctionPage, ControlAndDialBoxFrames) {
    const CUSTOM_CONTROL c{"K1", 100, 200, 120, 20};
    const ControlFrames key = PageControlFrames(ActionPage::Hotkey, c);
    EXPECT_EQ(key.name.x, 70);
    EXPECT_EQ(key.name.y, 195);
    EXPECT_EQ(key.name.w, 30);
    EXPECT_EQ(key.detail.x, 110);
    EXPECT_EQ(key.detail.y, 180);
    EXPECT_EQ(key.detail.w, 120);
    const ControlFrames dial = PageControlFrames(ActionPage::Dial, c);
    EXPECT_EQ(dial.name.x, 50);
    EXPECT_EQ(dial.name.w, 40);
    EXPECT_EQ(PageControlFrames(ActionPage::Touch, c).name.w, 40);

    // Two dials: records 0-3 from y 250 down to 100, then 4-7; a trailing group of three.
    std::vector<CUSTOM_CONTROL> d;
    // i / 4 selects the dial and moves x by 300; i % 4 selects the row and lowers y by 50. Records
    // 8 to 10 form the incomplete third group.
    for (int i = 0; i < 11; ++i)
        d.push_back({"D", 60.0 + 300 * (i / 4), 250.0 - 50 * (i % 4), 110, 20});
    const FrameD box0 = DialBoxFrame(d, 0);
    EXPECT_EQ(box0.x, 10);
    EXPECT_EQ(box0.y, 100);
    EXPECT_EQ(box0.w, 260);
    EXPECT_EQ(box0.h, 290);
    EXPECT_EQ(DialBoxFrame(d, 1).x, 310);
    EXPECT_EQ(DialBoxFrame(d, 2).w, 0);  // only three records
    // The smaller of the two counts wins, and the dial page then rounds down to whole groups of
    // four: 11 and 12 give 11, then 8. The other pages do not round, as 3 and 5 giving 3 shows.
    EXPECT_EQ(ShownControlCount(ActionPage::Dial, 11, 8), 8u);
    EXPECT_EQ(ShownControlCount(ActionPage::Dial, 11, 12), 8u);
    EXPECT_EQ(ShownControlCount(ActionPage::Dial, 8, 4), 4u);
    EXPECT_EQ(ShownControlCount(ActionPage::Hotkey, 10, 8), 8u);
    EXPECT_EQ(ShownControlCount(ActionPage::Touch, 3, 5), 3u);
    EXPECT_EQ(ShownControlCount(ActionPage::Softkey, 3, 0), 0u);
}

}  // namespace
