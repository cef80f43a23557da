// Every shipped device file: loads, names the model it describes, and its string descriptors
// decode to the capabilities it claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/sim/SimWorld.h"
#include "shared/ByteReader.h"

namespace ink::platform::sim {
namespace {

namespace fs = std::filesystem;

struct Model {
    std::int32_t vendor;
    std::int32_t product;
};

// The supported models of the device center.
constexpr Model kSupported[] = {
    {0x3D5B, 0x0001}, {0x3D5B, 0x0002}, {0x3D5B, 0x0003}, {0x3D5B, 0x0004},
    {0x3D5B, 0x0006}, {0x3D5B, 0x1001}, {0x3D5B, 0x1002}, {0x3D5B, 0x1003},
    {0x3D5B, 0x1004}, {0x5543, 0x0047}, {0x5543, 0x004D},
};

constexpr std::size_t kRequestLength = 64;  // wLength of the service's descriptor requests

// The list also feeds the parameterized suite, which is built before any test runs. The error code
// turns a missing folder into an empty list instead of an exception, and
// EverySupportedModelHasExactlyOneFile then reports the absent models. Sorting makes the test
// order independent of the directory's.
std::vector<std::string> DeviceFiles() {
    std::vector<std::string> files;
    const fs::path folder = fs::path(INK_SOURCE_DATA_DIR) / "devices";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".json")
            files.push_back(entry.path().filename());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string FilePath(const std::string& name) {
    return (fs::path(INK_SOURCE_DATA_DIR) / "devices" / name).string();
}

// Four lower-case hex digits for each id: 0x3D5B and 0x0001 give "3d5b_0001.json". The casts match
// the unsigned argument that %x expects.
std::string ExpectedName(std::int32_t vendor, std::int32_t product) {
    char name[32];
    std::snprintf(name, sizeof name, "%04x_%04x.json", static_cast<unsigned>(vendor),
                  static_cast<unsigned>(product));
    return name;
}

// The raw descriptor as a device returns it: length byte, type 3, payload.
ByteReader Descriptor(const SimDeviceDescription& d, std::uint8_t index) {
    // An absent descriptor becomes an empty reader, so the later field reads fail as too short and
    // name the bytes they wanted.
    const auto it = d.stringDescriptors.find(index);
    if (it == d.stringDescriptors.end())
        return {nullptr, 0};
    return {it->second.data(), it->second.size()};
}

// Reads the capability descriptors with the vendor's layouts; a field that a descriptor is
// too short for fails the test.
SimCapabilities Decode(const SimDeviceDescription& d) {
    SimCapabilities c;
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    // Offsets count from the start of the raw descriptor: byte 0 is the length, byte 1 the type,
    // and the payload starts at 2. The three helpers widen fields of one, two and three bytes to
    // the 64-bit members of SimCapabilities.
    auto byte = [&](const ByteReader& r, std::size_t at, std::int64_t& out) {
        EXPECT_TRUE(r.U8(at, u8)) << "byte " << at;
        out = u8;
    };
    auto word = [&](const ByteReader& r, std::size_t at, std::int64_t& out) {
        EXPECT_TRUE(r.U16(at, u16)) << "bytes " << at << "-" << at + 1;
        out = u16;
    };
    auto triple = [&](const ByteReader& r, std::size_t at, std::int64_t& out) {
        EXPECT_TRUE(r.U24(at, u32)) << "bytes " << at << "-" << at + 2;
        out = u32;
    };
    // This vendor's layout has no soft keys, touch gestures, firmware or wide flag. Those members
    // keep their defaults, and the file's claims must match them.
    if (d.idVendor == 0x5543) {
        // Width is in bytes 2-3, height in 4-5, pen buttons in 6, pressure in 8-9 and scan speed
        // in 10-11. Byte 7 is not read, and the descriptor needs at least 12 bytes.
        const ByteReader size = Descriptor(d, 100);
        word(size, 2, c.width);
        word(size, 4, c.height);
        byte(size, 6, c.penButtons);
        word(size, 8, c.pressure);
        word(size, 10, c.lineScanSpeed);
        const ByteReader controls = Descriptor(d, 122);
        byte(controls, 3, c.hotKeys);
        byte(controls, 4, c.dials);
        // Only the presence of this descriptor is checked; nothing is decoded from it.
        EXPECT_TRUE(d.stringDescriptors.count(123)) << "descriptor 123";
        return c;
    }
    // Read first, because its byte 2 decides how descriptor 20 is laid out. The check is non-fatal
    // because fatal assertions can only be used in functions returning void.
    const ByteReader flags = Descriptor(d, 22);
    EXPECT_GE(flags.size(), 3u) << "descriptor 22";
    c.wideReport = flags.At(2) != 0;
    const ByteReader block = Descriptor(d, 20);
    // Wide sizes take three bytes each and fill 2-7, so the next field is at 8; narrow ones take
    // two each and fill 2-5, so it is at 6. The last field read is at + 8, so the block needs 17
    // bytes when wide and 15 when narrow.
    const std::size_t at = c.wideReport ? 8 : 6;  // first field after width and height
    if (c.wideReport) {
        triple(block, 2, c.width);
        triple(block, 5, c.height);
    } else {
        word(block, 2, c.width);
        word(block, 4, c.height);
    }
    // From here both layouts are the same: two 2-byte fields, then five single bytes.
    word(block, at, c.pressure);
    word(block, at + 2, c.lineScanSpeed);
    byte(block, at + 4, c.penButtons);
    byte(block, at + 5, c.hotKeys);
    byte(block, at + 6, c.touchGestures);
    byte(block, at + 7, c.dials);
    byte(block, at + 8, c.softKeys);
    const ByteReader firmware = Descriptor(d, 21);
    EXPECT_TRUE(firmware.U32(2, u32)) << "descriptor 21";
    c.firmware = u32;
    return c;
}

class DeviceFile : public ::testing::TestWithParam<std::string> {};

TEST_P(DeviceFile, DescribesASupportedModelConsistently) {
    std::string error;
    const auto d = LoadDeviceFile(FilePath(GetParam()), error);
    // Fatal, because everything below dereferences the result.
    ASSERT_TRUE(d) << error;

    // Ties the file's name to the ids inside it, so a file copied for a new model and not fully
    // edited is caught.
    EXPECT_EQ(GetParam(), ExpectedName(d->idVendor, d->idProduct));
    const bool supported = std::any_of(
        std::begin(kSupported), std::end(kSupported),
        [&](const Model& m) { return m.vendor == d->idVendor && m.product == d->idProduct; });
    EXPECT_TRUE(supported);
    EXPECT_FALSE(d->name.empty());
    EXPECT_NE(d->locationId, 0u);
    // Product 0x0006 of vendor 0x3D5B is a tablet and 0x1001 a pen display; for vendor 0x5543 both
    // supported models are pen displays.
    const bool penDisplay =
        d->idVendor == 0x5543 || (d->idVendor == 0x3D5B && d->idProduct >= 0x1001);
    EXPECT_EQ(d->kind, penDisplay ? "pen-display" : "tablet");

    for (const auto& [index, raw] : d->stringDescriptors) {
        // Must come before the two index reads below, which need a length and a type byte.
        ASSERT_GE(raw.size(), 2u);
        // The length counts itself and the type byte, so a payload of one byte gives 3.
        EXPECT_EQ(raw[0], raw.size()) << "bLength of descriptor " << int{index};
        EXPECT_EQ(raw[1], 3) << "type of descriptor " << int{index};
        // A device returns no more than the requested length, so a longer descriptor would reach
        // the service cut off.
        EXPECT_LE(raw.size(), kRequestLength) << "descriptor " << int{index};
    }

    ASSERT_TRUE(d->capabilities) << "no \"capabilities\"";
    const SimCapabilities& claimed = *d->capabilities;
    const SimCapabilities decoded = Decode(*d);
    EXPECT_EQ(decoded.wideReport, claimed.wideReport);
    EXPECT_EQ(decoded.width, claimed.width);
    EXPECT_EQ(decoded.height, claimed.height);
    EXPECT_EQ(decoded.pressure, claimed.pressure);
    EXPECT_EQ(decoded.lineScanSpeed, claimed.lineScanSpeed);
    EXPECT_EQ(decoded.penButtons, claimed.penButtons);
    EXPECT_EQ(decoded.hotKeys, claimed.hotKeys);
    EXPECT_EQ(decoded.softKeys, claimed.softKeys);
    EXPECT_EQ(decoded.dials, claimed.dials);
    EXPECT_EQ(decoded.touchGestures, claimed.touchGestures);
    EXPECT_EQ(decoded.firmware, claimed.firmware);
    // Equality alone would accept a zero on both sides, so the sizes and the pressure must also be
    // positive.
    EXPECT_GT(claimed.width, 0);
    EXPECT_GT(claimed.height, 0);
    EXPECT_GT(claimed.pressure, 0);

    // One pen interface, with the vendor's pen report id; one more interface for the keys,
    // soft keys and dials, and one for the touch pad, where the model has them.
    const std::int32_t penId = d->idVendor == 0x5543 ? 7 : 9;
    std::size_t pens = 0;
    for (const SimInterface& i : d->interfaces) {
        EXPECT_FALSE(i.product.empty());
        EXPECT_TRUE(i.hasElements);
        EXPECT_FALSE(i.elements.empty()) << i.product;
        // Adds at most one per interface, however many of its elements carry the pen id. The total
        // of 1 therefore means exactly one interface reports the pen.
        pens += std::any_of(i.elements.begin(), i.elements.end(),
                            [&](const InputReportElement& e) { return e.reportId == penId; });
    }
    EXPECT_EQ(pens, 1u);
    const bool keys = claimed.hotKeys + claimed.softKeys + claimed.dials > 0;
    // A model with hot keys and a touch pad needs 1 + 1 + 1 = 3 interfaces; one with neither needs
    // just the pen's. Keys, soft keys and dials share one interface.
    EXPECT_EQ(d->interfaces.size(), 1u + (keys ? 1 : 0) + (claimed.touchGestures > 0 ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Shipped, DeviceFile, ::testing::ValuesIn(DeviceFiles()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             // Test names may hold only letters, digits and underscores, and must
                             // be unique in the suite. "3d5b_0001.json" becomes "3d5b_0001".
                             std::string name = fs::path(param.param).stem().string();
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     // isalnum is undefined for negative values other than EOF,
                                     // and a plain char can be negative, hence the cast.
                                     return !std::isalnum(static_cast<unsigned char>(c));
                                 },
                                 '_');
                             return name;
                         });

TEST(DeviceFiles, EverySupportedModelHasExactlyOneFile) {
    std::set<std::pair<std::int32_t, std::int32_t>> ids;
    std::set<std::uint32_t> locations;
    for (const std::string& file : DeviceFiles()) {
        std::string error;
        const auto d = LoadDeviceFile(FilePath(file), error);
        ASSERT_TRUE(d) << error;
        // insert() reports false in second when the pair is already in the set, which exposes two
        // files for one model.
        EXPECT_TRUE(ids.insert({d->idVendor, d->idProduct}).second) << file << ": ids twice";
        // Distinct default locations, so that plugging several models never groups them.
        EXPECT_TRUE(locations.insert(d->locationId).second) << file << ": location twice";
    }
    for (const Model& m : kSupported) {
        EXPECT_TRUE(ids.count({m.vendor, m.product}))
            << "no file for " << ExpectedName(m.vendor, m.product);
    }
    // With each supported model found above and no duplicates, an equal count also rules out a
    // file for an unsupported model.
    EXPECT_EQ(ids.size(), std::size(kSupported));
}

TEST(DeviceFiles, BrokenFilesAreRefusedWithAMessage) {
    // A small description that the loader accepts. Most cases below alter one detail of it, so a
    // refusal can be traced to that detail.
    const std::string good =
        R"({"name":"T","idVendor":"0x3D5B","idProduct":"0x0001","locationId":"0x1",)"
        R"("interfaces":[{"product":"P","reportIds":[9]}],"stringDescriptors":{"22":"01"}})";
    struct Case {
        const char* what;
        std::string text;
    };
    // Changes only the first match. The searched text must occur in the good document: otherwise
    // find gives npos and replace throws.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Several cases sit just past a limit: report id 256 and descriptor index 300 do not fit a
    // byte, 0x13D5B does not fit 16 bits, and "012" has an odd number of hex digits.
    const Case cases[] = {
        {"not JSON", "{\"name\": "},
        {"not an object", "[1, 2]"},
        {"no vendor", replace(R"("idVendor":"0x3D5B",)", "")},
        {"vendor not hex", replace("0x3D5B", "0x3G5B")},
        {"vendor too wide", replace("0x3D5B", "0x13D5B")},
        {"vendor a number", replace(R"("0x3D5B")", "15707")},
        {"no interfaces", replace(R"([{"product":"P","reportIds":[9]}])", "[]")},
        {"report id too big", replace("[9]", "[256]")},
        {"report id fraction", replace("[9]", "[9.5]")},
        {"odd hex payload", replace(R"("01")", R"("012")")},
        {"descriptor index", replace(R"("22")", R"("x2")")},
        {"descriptor index range", replace(R"("22")", R"("300")")},
        {"capabilities incomplete", replace("}}", R"(},"capabilities":{"wideReport":true}})")},
    };
    // The process id keeps test runs going on at the same time from overwriting each other's file.
    const fs::path path =
        fs::temp_directory_path() / ("ink_sim_broken_" + std::to_string(::getpid()) + ".json");
    std::string error;
    {
        // The good text has to load first; otherwise the refusals below could have an unrelated
        // cause. The stream is a temporary, so the file is complete before it is loaded.
        std::ofstream(path) << good;
        ASSERT_TRUE(LoadDeviceFile(path, error)) << error;
    }
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::trunc) << c.text;
        // Without this, the message of the previous case, which holds the same path, could satisfy
        // the check below.
        error.clear();
        EXPECT_FALSE(LoadDeviceFile(path, error)) << c.what;
        EXPECT_NE(error.find(path.string()), std::string::npos) << c.what << ": " << error;
    }
    fs::remove(path);
    EXPECT_FALSE(LoadDeviceFile((fs::temp_directory_path() / "ink_no_such_file.json"), error));
}

TEST(DeviceFiles, LoaderBuildsRawDescriptorsAndCookies) {
    std::string error;
    const auto d = LoadDeviceFile(FilePath("3d5b_1004.json"), error);
    ASSERT_TRUE(d) << error;
    // The loader puts the length and type in front of the file's hex payload: payload 01 becomes
    // 3, 3, 1.
    const std::vector<std::uint8_t> raw22{3, 3, 1};
    EXPECT_EQ(d->stringDescriptors.at(22), raw22);
    ASSERT_EQ(d->interfaces.size(), 3u);
    ASSERT_EQ(d->interfaces[1].elements.size(), 2u);
    EXPECT_EQ(d->interfaces[1].elements[0].reportId, 2);
    // Cookies count from 1 in the order of the elements, and do so here even though another
    // interface comes first.
    EXPECT_EQ(d->interfaces[1].elements[0].elementCookie, 1u);
    EXPECT_EQ(d->interfaces[1].elements[1].reportId, 3);
    EXPECT_EQ(d->interfaces[1].elements[1].elementCookie, 2u);
}

TEST(DeviceFiles, ResolveLooksUpBareNames) {
    // The environment belongs to the whole process, so the variables are unset again before other
    // tests run. This one must also go before the INK_ROOT fallback below can be observed.
    ASSERT_EQ(::setenv("INK_DEVICE_DIR", (fs::path(INK_SOURCE_DATA_DIR) / "devices").c_str(), 1),
              0);
    EXPECT_EQ(ResolveDeviceFile("3d5b_0001.json"), FilePath("3d5b_0001.json"));
    // A bare name gets the folder, and the extension if it lacks one; a name containing a slash is
    // returned unchanged.
    EXPECT_EQ(ResolveDeviceFile("3d5b_0001"), FilePath("3d5b_0001.json"));
    EXPECT_EQ(ResolveDeviceFile("./x/3d5b_0001.json"), "./x/3d5b_0001.json");
    ::unsetenv("INK_DEVICE_DIR");
    ::setenv("INK_ROOT", "/nowhere", 1);
    // The folder does not exist, so the path is built without checking that the file is there.
    EXPECT_EQ(ResolveDeviceFile("3d5b_0001.json"),
              "/nowhere/Library/Application Support/DEVadozu/data/devices/3d5b_0001.json");
    ::unsetenv("INK_ROOT");
}

}  // namespace
}  // namespace ink::platform::sim
