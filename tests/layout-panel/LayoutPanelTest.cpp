// The shipped panel layout against the shipped device files: every model with express keys,
// soft keys, dials or a touch pad has its pop-ups, as many as it has controls, read through
// the GUI's own reader, and the Function tab's sub-pages built from them fit the page without
// one control covering another.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OfflineTablet.h"
#include "inkprefs/PaneModel.h"
#include "inkprefs/PropertyListFile.h"
#include "platform/sim/SimWorld.h"

using namespace ink;
using namespace ink::prefs;

namespace {

constexpr double kPageW = 680;
constexpr double kPageH = 340;

// x, y, w, h in the page's y-up coordinates.
struct Box {
    double x, y, w, h;
    // Edges count as inside: a box that ends exactly at x = 680 still fits.
    bool Inside() const { return x >= 0 && y >= 0 && x + w <= kPageW && y + h <= kPageH; }
    // Strict comparisons let boxes share an edge: spans 0 to 100 and 100 to 200 do not overlap.
    bool Overlaps(const Box& o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
};

std::vector<std::string> DeviceFiles() {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(INK_TEST_DEVICE_DIR))
        if (e.path().extension() == ".json")
            files.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting gives the parameterised tests the same order
    // on each run.
    std::sort(files.begin(), files.end());
    return files;
}

platform::sim::SimDeviceDescription Device(const std::string& file) {
    const std::string path = std::string(INK_TEST_DEVICE_DIR) + "/" + file;
    std::string error;
    auto d = platform::sim::LoadDeviceFile(path, error);
    EXPECT_TRUE(d && d->capabilities) << path << ": " << error;
    // A failed load is reported above but does not stop the caller. The empty description has no
    // capabilities, so the caller's own assertion ends the test.
    return d && d->capabilities ? *d : platform::sim::SimDeviceDescription{};
}

// A tablet object without a service, so the layout is read exactly as the GUI reads it.
using test::OfflineTablet;

// Ties a group in the layout file to the capability that sets its size. The count is a pointer to
// a data member, read as caps.*g.count, so one loop serves all four kinds of control. A dial takes
// four entries, so two dials need D00 to D07.
struct GroupRule {
    const char* key;
    const char* entryFormat;
    std::int64_t platform::sim::SimCapabilities::*count;
    int perControl;
};

const GroupRule kGroups[] = {
    {"HOTKEY", "HK%02d", &platform::sim::SimCapabilities::hotKeys, 1},
    {"SOFTKEY", "SK%02d", &platform::sim::SimCapabilities::softKeys, 1},
    {"DIAL", "D%02d", &platform::sim::SimCapabilities::dials, 4},
    {"TOUCH", "T%02d", &platform::sim::SimCapabilities::touchGestures, 1},
};

// Numbering starts at zero with at least two digits: "HK%02d" and 3 give HK03.
std::string EntryKey(const char* format, std::size_t i) {
    char key[16];
    std::snprintf(key, sizeof key, format, static_cast<int>(i));
    return key;
}

class LayoutPanel : public testing::TestWithParam<std::string> {
  protected:
    // Both files are loaded once for the whole suite, not once per device.
    static void SetUpTestSuite() {
        layout_.SetDriverConfigFileName(INK_TEST_LAYOUT_FILE);
        ASSERT_TRUE(layout_.Load()) << INK_TEST_LAYOUT_FILE;
        defaults_.SetDriverConfigFileName(INK_TEST_DEFAULT_SETTINGS);
        ASSERT_TRUE(defaults_.Load()) << INK_TEST_DEFAULT_SETTINGS;
    }
    // Shared by all the device tests, and the root dictionary chosen in one test stays set for the
    // next. Choose the device's root before reading anything from either file.
    static CPropertyListFile layout_;
    static CPropertyListFile defaults_;
};
CPropertyListFile LayoutPanel::layout_;
CPropertyListFile LayoutPanel::defaults_;

// The device dictionary, its groups with one entry per control under consecutive keys, each
// a full frame, and gesture names that are the service's own.
TEST_P(LayoutPanel, GroupsMatchTheDeviceFile) {
    const auto d = Device(GetParam());
    ASSERT_TRUE(d.capabilities);
    const auto& caps = *d.capabilities;
    layout_.SetRootDictionaryName(static_cast<std::uint16_t>(d.idVendor),
                                  static_cast<std::uint16_t>(d.idProduct));
    const PlistDict device = layout_.DevRootDict();
    const bool hasControls = caps.hotKeys || caps.softKeys || caps.dials || caps.touchGestures;
    // Works both ways: a model with controls must have a dictionary, and one without must have
    // none. In the second case there is nothing further to check.
    ASSERT_EQ(device != nullptr, hasControls) << d.name;
    if (!device)
        return;
    defaults_.SetRootDictionaryName(static_cast<std::uint16_t>(d.idVendor),
                                    static_cast<std::uint16_t>(d.idProduct));
    // Gesture names lie two levels below the device, in TouchData inside AppID0. Only the TOUCH
    // group uses them.
    const PlistDict defaultTouch = defaults_.OpenSubDictionary(
        "TouchData", defaults_.OpenSubDictionary("AppID0", defaults_.DevRootDict()));

    for (const GroupRule& g : kGroups) {
        SCOPED_TRACE(std::string(d.name) + " " + g.key);
        const auto expected = static_cast<std::size_t>(caps.*g.count * g.perControl);
        const PlistDict group = layout_.OpenSubDictionary(g.key, device);
        // The group has to be absent here, not merely empty.
        if (expected == 0) {
            EXPECT_EQ(group, nullptr) << "a group for controls the model does not have";
            continue;
        }
        ASSERT_NE(group, nullptr);
        // An exact size together with the lookup of each key rules out both gaps and extras: with
        // four expected, HK00 to HK03 must be there and nothing else can be.
        ASSERT_EQ(layout_.DictionarySize(group), expected);
        for (std::size_t i = 0; i < expected; ++i) {
            const std::string key = EntryKey(g.entryFormat, i);
            const PlistDict entry = layout_.OpenSubDictionary(key, group);
            ASSERT_NE(entry, nullptr) << key << " missing: the keys must run without a gap";
            std::int32_t v[4] = {};
            const char* names[4] = {"left", "top", "right", "bottom"};
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(layout_.GetIntValue(entry, names[k], v[k])) << key << " " << names[k];
            // Bottom is the larger number, so y grows downwards in the file, whereas the frames
            // checked in SubPagesFitWithoutOverlap are y-up.
            EXPECT_GT(v[2], v[0]) << key;
            EXPECT_GT(v[3], v[1]) << key;
            if (std::string(g.key) == "TOUCH") {
                char name[101] = {};
                ASSERT_TRUE(layout_.GetCStringValue(entry, "Name", name, sizeof name)) << key;
                EXPECT_NE(name[0], '\0') << key;
                // Starts empty, so if the lookup fails the comparison with the non-empty layout
                // name fails as well.
                char service[101] = {};
                EXPECT_TRUE(defaults_.GetCStringValue(
                    defaults_.OpenSubDictionary(EntryKey("TData%02d", i), defaultTouch), "Name",
                    service, sizeof service));
                EXPECT_STREQ(name, service) << key << ": the service's name of the gesture";
            }
        }
    }
}

// Read as the GUI reads it: every pop-up, name label, detail text and dial box on the page,
// no two controls of a page touching each other's frames, no two dial boxes overlapping.
TEST_P(LayoutPanel, SubPagesFitWithoutOverlap) {
    const auto d = Device(GetParam());
    ASSERT_TRUE(d.capabilities);
    const auto& caps = *d.capabilities;
    OfflineTablet t;
    // The ids and control counts are put in by hand from the device file before the layout is
    // read, since no service supplies them here.
    t.tablet.m_UsbOemInfo.idVendor = static_cast<std::uint16_t>(d.idVendor);
    t.tablet.m_UsbOemInfo.idProduct = static_cast<std::uint16_t>(d.idProduct);
    t.tablet.m_HardwareInfo.HotKeyCount = static_cast<std::uint8_t>(caps.hotKeys);
    t.tablet.m_HardwareInfo.SoftKeyCount = static_cast<std::uint8_t>(caps.softKeys);
    t.tablet.m_HardwareInfo.DialCount = static_cast<std::uint8_t>(caps.dials);
    t.tablet.m_HardwareInfo.TouchpadCount = static_cast<std::uint8_t>(caps.touchGestures);
    t.tablet.GetTableSettingPanelLayout(layout_);

    EXPECT_EQ(t.tablet.m_HotkeyCtlCount, caps.hotKeys);
    EXPECT_EQ(t.tablet.m_SoftkeyCtlCount, caps.softKeys);
    // Each of a dial's four entries becomes a control of its own.
    EXPECT_EQ(t.tablet.m_DialCtlCount, 4 * caps.dials);
    EXPECT_EQ(t.tablet.m_TouchGestureCtlCount, caps.touchGestures);

    // The controls are held by reference, so the tablet must outlive the pages. The offset is how
    // far left of the pop-up its label starts. With 30 and 30 the label ends where the pop-up
    // begins; with 50 and 40 a gap of 10 remains.
    struct Page {
        const char* what;
        const std::vector<CUSTOM_CONTROL>& controls;
        double labelOffset, labelWidth;
    };
    const Page pages[] = {{"express keys", t.tablet.m_HotkeyControl, 30, 30},
                          {"soft keys", t.tablet.m_SoftkeyControl, 30, 30},
                          {"dial", t.tablet.m_DialControl, 50, 40},
                          {"touch", t.tablet.m_TouchGestureControl, 50, 40}};
    for (const Page& p : pages) {
        // Each control's pop-up, label and detail text.
        std::vector<std::vector<Box>> parts;
        for (const CUSTOM_CONTROL& c : p.controls) {
            SCOPED_TRACE(std::string(d.name) + " " + p.what + " " + c.Name);
            EXPECT_FALSE(c.Name.empty());
            const Box popup{c.x, c.y, c.width, c.height};
            // The label hangs 5 below the pop-up's frame, and its offset sets the smallest x that
            // fits: 30 for keys, 50 for dials and touch.
            const Box label{c.x - p.labelOffset, c.y - 5, p.labelWidth, c.height};
            // The detail text sits directly under the pop-up, 10 to the right. A pop-up 100 wide
            // and 20 high therefore needs x of at most 570 and y of at least 20.
            const Box detail{c.x + 10, c.y - c.height, c.width, c.height};
            EXPECT_GE(c.width, 100);
            EXPECT_GE(c.height, 20);
            for (const Box& b : {popup, label, detail})
                EXPECT_TRUE(b.Inside()) << b.x << "," << b.y << " " << b.w << "x" << b.h;
            // One entry per control, in the same order, so an index into parts also finds the
            // control's name below.
            parts.push_back({popup, label, detail});
        }
        // Each pair of different controls is compared once, part against part. The three parts of
        // one control are not compared with each other.
        for (std::size_t a = 0; a < parts.size(); ++a)
            for (std::size_t b = a + 1; b < parts.size(); ++b)
                for (const Box& x : parts[a])
                    for (const Box& y : parts[b])
                        EXPECT_FALSE(x.Overlaps(y))
                            << d.name << " " << p.what << ": " << p.controls[a].Name << " and "
                            << p.controls[b].Name;
    }

    // One box per dial from its first and fourth frame; the first frame is the top one.
    std::vector<Box> boxes;
    const auto& dial = t.tablet.m_DialControl;
    // Adding 3 to i, not subtracting it from the unsigned size, keeps the test right for a page
    // without dials.
    for (std::size_t i = 0; i + 3 < dial.size(); i += 4) {
        // The box runs from 50 left of the frames to 100 beyond their right edge, and from the
        // fourth frame's y to 140 above the first's. With those at y = 40 and y = 190 it spans 40
        // to 330. To fit a page 340 high, the first frame can be no higher than y = 200.
        const Box box{dial[i].x - 50, dial[i + 3].y, dial[i].width + 150,
                      dial[i].y - dial[i + 3].y + 140};
        EXPECT_TRUE(box.Inside()) << d.name << " dial box " << i / 4;
        // The box takes its x and width from the first frame alone, so it describes the dial only
        // if all four stand in one column.
        for (std::size_t f = 0; f < 4; ++f)
            EXPECT_EQ(dial[i + f].x, dial[i].x) << d.name << " dial " << i / 4 << " column";
        // The box is added after this loop, so it meets only earlier ones and never itself.
        for (const Box& other : boxes)
            EXPECT_FALSE(box.Overlaps(other)) << d.name << " dial box " << i / 4;
        boxes.push_back(box);
    }
}

// The directory is listed when the tests are registered, so each device file there gets both tests
// without a change here.
INSTANTIATE_TEST_SUITE_P(DeviceFiles, LayoutPanel, testing::ValuesIn(DeviceFiles()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the extension with its dot has to go.
                             return std::filesystem::path(param.param).stem().string();
                         });

}  // namespace
