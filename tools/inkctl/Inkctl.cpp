/*
 * Handles one inkctl command: checks the words, asks the tablet service for fixed-layout records
 * over an event channel, and prints or changes them. Run parses options, connects a Control and,
 * for commands about one tablet, calls Select, which binds the handler to that device; requests
 * about the tablet must come after it. LastReplyHasData tells whether the last request was
 * answered, so it is read before another one goes out. Reading commands fill a Node tree that
 * Print renders. Select, Set and Restore return errors as Failure values, which Fail turns into a
 * message and an exit status.
 */
#include "Inkctl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "inkprefs/AEEventHandler.h"
#include "shared/JsonText.h"
#include "shared/Records.h"

namespace ink::inkctl {

namespace {

using prefs::CAEEventChannel;
using prefs::CAEEventHandler;

// ---- Output: one tree, printed as indented text or as JSON ------------------------------

struct Node {
    std::string key;
    std::string value;  // scalars
    bool quoted = false;
    bool isArray = false;
    bool isObject = false;
    std::vector<Node> children;

    // The reference points into children, so it may go stale as soon as a sibling is added to the
    // same node. Fill the returned node completely before adding the next one.
    Node& Object(const std::string& k) {
        children.push_back(Node{k, "", false, false, true, {}});
        return children.back();
    }
    Node& Array(const std::string& k) {
        children.push_back(Node{k, "", false, true, false, {}});
        return children.back();
    }
    void Text(const std::string& k, const std::string& v) {
        children.push_back(Node{k, v, true, false, false, {}});
    }
    void Number(const std::string& k, double v) {
        std::ostringstream s;
        // Nine significant digits tell any two floats apart; a float holding 0.1 therefore prints
        // as 0.100000001.
        s.precision(9);
        s << v;
        children.push_back(Node{k, s.str(), false, false, false, {}});
    }
    void Null(const std::string& k) {
        children.push_back(Node{k, "null", false, false, false, {}});
    }
};

// Writes the value alone: the parent has already written the key, the indentation and the comma,
// and Print adds the final newline. Depth is that of the line the value starts on, so children are
// indented one step more.
void WriteJson(std::ostream& out, const Node& n, int depth) {
    const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
    if (n.isObject || n.isArray) {
        out << (n.isArray ? "[" : "{");
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            out << (i ? ",\n" : "\n") << pad << "  ";
            if (n.isObject) {
                out << JsonString(n.children[i].key) << ": ";
            }
            WriteJson(out, n.children[i], depth + 1);
        }
        if (!n.children.empty()) {
            out << "\n" << pad;
        }
        out << (n.isArray ? "]" : "}");
    } else {
        out << (n.quoted ? JsonString(n.value) : n.value);
    }
}

// Writes the children of n, not n itself, which is why the root needs no label. Array items have
// no key and are labelled by position, "[0]", "[1]".
void WriteText(std::ostream& out, const Node& n, int depth) {
    const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
    for (std::size_t i = 0; i < n.children.size(); ++i) {
        const Node& c = n.children[i];
        const std::string key = n.isArray ? "[" + std::to_string(i) + "]" : c.key;
        if (c.isObject || c.isArray) {
            out << pad << key << ":" << (c.children.empty() ? " (none)" : "") << "\n";
            WriteText(out, c, depth + 1);
        } else {
            out << pad << key << ": " << c.value << "\n";
        }
    }
}

void Print(std::ostream& out, const Node& root, bool json) {
    if (json) {
        WriteJson(out, root, 0);
        out << "\n";
    } else {
        WriteText(out, root, 0);
    }
}

// width is the least number of digits: 10 gives "0x000a" and, with width 8, "0x0000000a". With the
// widths used here the longest result is "0x", eight digits and the terminator, which fits the 16
// bytes.
std::string Hex(unsigned v, int width = 4) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*x", width, v);
    return buf;
}

template <std::size_t N>
std::string Field(const char (&field)[N]) {
    return std::string(field, FixedStringLength(field));
}

// ---- Arguments --------------------------------------------------------------------------

struct Failure {
    int status;
    std::string message;
};

// Accepts decimal, 0x hexadecimal and leading-zero octal, since the base is 0: "0x10" is 16 and
// "010" is 8. The whole text has to be used up, so "12a" yields nothing.
std::optional<long long> ParseInteger(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so a leftover value from an earlier
    // call would look like a failure.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        // Handles above 2^63 - 1 do not occur; unsigned text is accepted for completeness.
        errno = 0;
        const unsigned long long u = std::strtoull(text.c_str(), &end, 0);
        // strtoull accepts a minus sign and negates the result, so a negative number that was too
        // small for strtoll has to be turned down here.
        if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-') {
            return std::nullopt;
        }
        return static_cast<long long>(u);
    }
    return v;
}

// Splits on commas and wants exactly `count` complete numbers: with 4, "0,0.3,0.7,1" passes, while
// "0,1" and "0,x,0,1" do not.
std::optional<std::vector<double>> ParseNumbers(const std::string& text, std::size_t count) {
    std::vector<double> values;
    std::stringstream s(text);
    std::string item;
    while (std::getline(s, item, ',')) {
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        // strtod reads nothing from an empty item and stops at its terminator, so the second test
        // alone would let "1,,2" through with a 0 in the middle.
        if (item.empty() || *end != '\0') {
            return std::nullopt;
        }
        values.push_back(v);
    }
    if (values.size() != count) {
        return std::nullopt;
    }
    return values;
}

// Splits off the flags this command knows; `options` receives flag → value ("" for switches).
bool TakeOptions(std::vector<std::string>& args, const std::map<std::string, bool>& known,
                 std::map<std::string, std::string>& options, std::string& bad) {
    // `known` maps a flag to whether a value follows it. Positional words collect here in order
    // and replace args at the end, so on failure args is unchanged.
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            const auto it = known.find(a);
            if (it == known.end()) {
                bad = a;
                return false;
            }
            if (it->second) {
                if (i + 1 >= args.size()) {
                    bad = a;
                    return false;
                }
                // The next word is taken whatever it looks like, so "--index -1" works. When a
                // flag is repeated the last value stays.
                options[a] = args[++i];
            } else {
                options[a] = "";
            }
        } else {
            rest.push_back(a);
        }
    }
    args = rest;
    return true;
}

// ---- Requests ---------------------------------------------------------------------------

class Control {
  public:
    explicit Control(platform::EventClient& client) : m_Channel(client), m_Tablet(m_Channel) {}

    std::optional<Failure> Connect() {
        if (m_Channel.InitClientHandler() != 0) {
            return Failure{kExitFailed, "the service InkHost is not running"};
        }
        return std::nullopt;
    }

    // A tablet named by index (16 or less) or by handle; the first tablet without a name.
    std::optional<Failure> Select(const std::optional<std::string>& name) {
        // Without a name the value stays 0, which selects the tablet at index 0.
        long long value = 0;
        if (name) {
            const auto parsed = ParseInteger(*name);
            if (!parsed) {
                return Failure{kExitUsage, "not a tablet index or handle: " + *name};
            }
            value = *parsed;
        }
        DeviceHandle handle = static_cast<DeviceHandle>(value);
        // Small numbers are indexes and larger ones handles: "0x10" is 16 and still an index, 17
        // is already a handle. An index is first turned into a handle by the service.
        if (value <= 16) {
            handle = m_Channel.GetDevicePtr(static_cast<std::int32_t>(value));
            if (!m_Channel.LastReplyHasData() || handle == 0) {
                return Failure{kExitFailed, "no tablet at index " + std::to_string(value)};
            }
        }
        m_Tablet.initWithTabletPtr(handle);
        // Cleared first, so that a failed query does not leave the identity of the tablet chosen
        // before. The query also serves as the test whether the handle exists, as a handle typed
        // by the user has not been checked until now.
        m_Oem = ZeroRecord<USBOEMINFO>();
        m_Tablet.GetOemInfo(&m_Oem);
        if (!m_Channel.LastReplyHasData()) {
            return Failure{kExitFailed, "no tablet with handle " + std::to_string(handle)};
        }
        return std::nullopt;
    }

    // A variable record fetched whole (the two-step fetch when it exceeds one element).
    template <typename Record>
    std::optional<std::vector<std::uint8_t>> FetchList(int (CAEEventHandler::*query)(Record*),
                                                       std::int32_t appIndex) {
        std::vector<std::uint8_t> bytes(sizeof(Record), 0);
        // The wanted profile is written at byte 8 of the request. The control lists are read with
        // their count at byte 12 and their elements from 16; the application list has its count at
        // 8 and its entries from 12.
        std::memcpy(bytes.data() + 8, &appIndex, sizeof appIndex);
        const int length = (m_Tablet.*query)(reinterpret_cast<Record*>(bytes.data()));
        if (!m_Channel.LastReplyHasData()) {
            return std::nullopt;
        }
        // A positive length says that the reply did not fit and gives its full size. It is then
        // fetched from the channel at once, before another request is sent; otherwise the bytes
        // already hold the answer.
        if (length > 0) {
            bytes.assign(static_cast<std::size_t>(length), 0);
            if (m_Channel.receviceLastMsg(bytes.data(), bytes.size()) != 0) {
                return std::nullopt;
            }
        }
        return bytes;
    }

    CAEEventChannel& Channel() { return m_Channel; }
    CAEEventHandler& Tablet() { return m_Tablet; }
    const USBOEMINFO& Oem() const { return m_Oem; }

  private:
    // Declared before m_Tablet because members are built in this order and the handler is
    // constructed with the channel.
    CAEEventChannel m_Channel;
    CAEEventHandler m_Tablet;
    USBOEMINFO m_Oem = ZeroRecord<USBOEMINFO>();
};

// A read past the end gives 0, so a reply too short to hold its count is treated as an empty list.
// Copying with memcpy avoids reading through an unaligned pointer.
std::int32_t ReadInt32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::int32_t v = 0;
    if (at + sizeof v <= b.size()) {
        std::memcpy(&v, b.data() + at, sizeof v);
    }
    return v;
}

void AddHotCell(Node& into, const HOTCELL_STRUCT& cell) {
    into.Number("function", cell.ButtonFunction);
    into.Text("keystroke", Field(cell.KeyStroke));
    into.Text("path", Field(cell.AppPath));
}

// The elements of a list record that its Count names and the bytes hold.
void AddList(Node& profile, const std::string& key, const std::vector<std::uint8_t>& bytes,
             std::size_t header, std::size_t element, int kind) {
    Node& list = profile.Array(key);
    const std::int32_t count = ReadInt32(bytes, 12);
    for (std::int32_t e = 0; e < count; ++e) {
        const std::size_t at = header + static_cast<std::size_t>(e) * element;
        // The count comes from the reply and may name more than the bytes contain; the loop stops
        // at the first element that does not fit whole. With header 16 and elements of 100 bytes,
        // 250 bytes give two.
        if (at + element > bytes.size()) {
            break;
        }
        Node& item = list.Object("");
        if (kind == 0) {
            HOTCELL_STRUCT cell;
            std::memcpy(&cell, bytes.data() + at, sizeof cell);
            AddHotCell(item, cell);
        } else if (kind == 1) {
            // A dial is read as four cells one after another, which is why `restore dials` counts
            // functions: index 5 is the second function of the second dial.
            Node& functions = item.Array("functions");
            for (std::size_t f = 0; f < 4; ++f) {
                HOTCELL_STRUCT cell;
                std::memcpy(&cell, bytes.data() + at + f * sizeof cell, sizeof cell);
                AddHotCell(functions.Object(""), cell);
            }
        } else {
            TOUCH_GESTURE g;
            std::memcpy(&g, bytes.data() + at, sizeof g);
            item.Text("name", Field(g.Name));
            AddHotCell(item, g.HotCell);
        }
    }
}

// The order handle, vendor, product, name matters: List picks these children by position for its
// text lines. The handle is text because Number's nine digits would not hold a large one.
void AddIdentity(Node& root, Control& c) {
    const USBOEMINFO& oem = c.Oem();
    root.Text("handle", std::to_string(c.Tablet().TargetTabletPtr()));
    root.Text("vendor", Hex(oem.idVendor));
    root.Text("product", Hex(oem.idProduct));
    root.Text("name", Field(oem.ProductName));
}

// The four single-record sections follow one pattern: zero a record, query it, then test the reply
// before using a field. A section without a reply becomes null, so the output keeps its keys and
// the command still succeeds.
int Show(Control& c, bool json, std::ostream& out) {
    Node root;
    root.isObject = true;
    AddIdentity(root, c);
    CAEEventHandler& t = c.Tablet();
    CAEEventChannel& ch = c.Channel();

    HARDWAREINFO hw = ZeroRecord<HARDWAREINFO>();
    t.GetHardwareInfo(&hw);
    if (ch.LastReplyHasData()) {
        Node& n = root.Object("hardware");
        n.Number("width", hw.Width);
        n.Number("height", hw.Height);
        n.Number("pressure", hw.Pressure);
        n.Number("lineScanSpeed", hw.LineScanSpeed);
        n.Number("penButtons", hw.PenButtons);
        n.Number("hotKeys", hw.HotKeyCount);
        n.Number("softKeys", hw.SoftKeyCount);
        n.Number("dials", hw.DialCount);
        n.Number("touchGestures", hw.TouchpadCount);
        n.Text("type", hw.DeviceType == 1 ? "pen display" : "tablet");
        n.Text("firmware", Hex(hw.FirmwareVersion, 8));
    } else {
        root.Null("hardware");
    }

    USERSETTINGPENINFO pen = ZeroRecord<USERSETTINGPENINFO>();
    t.GetUserSettingPenInfo(&pen);
    if (ch.LastReplyHasData()) {
        Node& n = root.Object("pen");
        n.Number("left", pen.PLeft);
        n.Number("middleX", pen.PMiddleX);
        n.Number("middleY", pen.PMiddleY);
        n.Number("right", pen.PRight);
    } else {
        root.Null("pen");
    }

    USERSETTINGWORKAREAINFO area = ZeroRecord<USERSETTINGWORKAREAINFO>();
    t.GetUserSettingWorkAreaInfo(&area);
    if (ch.LastReplyHasData()) {
        Node& n = root.Object("workArea");
        n.Number("left", area.WorkAreaLeft);
        n.Number("top", area.WorkAreaTop);
        n.Number("right", area.WorkAreaRight);
        n.Number("bottom", area.WorkAreaBottom);
        n.Number("orientation", area.TabletWorkOrientation);
        n.Text("mode", area.TabletWorkMode ? "pen" : "mouse");
        n.Number("rate", area.MouseRate);
    } else {
        root.Null("workArea");
    }

    USERSETTINGSCREENMAPINFO map = ZeroRecord<USERSETTINGSCREENMAPINFO>();
    t.GetUserSettingScreenMapInfo(&map);
    if (ch.LastReplyHasData()) {
        Node& n = root.Object("screenMap");
        n.Number("monitor", map.MonitorId);
        n.Number("left", map.MonitorLeft);
        n.Number("top", map.MonitorTop);
        n.Number("right", map.MonitorRight);
        n.Number("bottom", map.MonitorBottom);
        n.Number("panelModel", map.TabletMonitorModeNumber);
    } else {
        root.Null("screenMap");
    }

    const auto apps = c.FetchList(&CAEEventHandler::GetUserSettingAppList, 0);
    // The reference stays usable because nothing more is added to root after this line; a new
    // section has to go above it.
    Node& profiles = root.Array("profiles");
    if (apps) {
        const std::int32_t count = ReadInt32(*apps, 8);
        for (std::int32_t p = 0; p < count; ++p) {
            // Entries follow the 12-byte header without gaps, so entry 2 starts at 12 + 2 *
            // sizeof(APP_ENTRY).
            const std::size_t at = 12 + static_cast<std::size_t>(p) * sizeof(APP_ENTRY);
            if (at + sizeof(APP_ENTRY) > apps->size()) {
                break;
            }
            APP_ENTRY entry;
            std::memcpy(&entry, apps->data() + at, sizeof entry);
            Node& profile = profiles.Object("");
            profile.Number("index", p);
            profile.Text("application", Field(entry.AppName));
            profile.Text("path", Field(entry.AppPath));
            constexpr std::size_t kCell = sizeof(HOTCELL_STRUCT);
            // The position p in the application list is the profile index of these queries. A list
            // that gets no reply is left out of the profile, unlike the sections above, which turn
            // to null.
            if (auto b = c.FetchList(&CAEEventHandler::GetUserSettingPenButton, p)) {
                AddList(profile, "penButtons", *b, 16, kCell, 0);
            }
            if (auto b = c.FetchList(&CAEEventHandler::GetUserSettingHotkey, p)) {
                AddList(profile, "hotKeys", *b, 16, kCell, 0);
            }
            if (auto b = c.FetchList(&CAEEventHandler::GetUserSettingSoftkey, p)) {
                AddList(profile, "softKeys", *b, 16, kCell, 0);
            }
            if (auto b = c.FetchList(&CAEEventHandler::GetUserSettingDial, p)) {
                AddList(profile, "dials", *b, 16, sizeof(DIAL_ELEMENT), 1);
            }
            if (auto b = c.FetchList(&CAEEventHandler::GetUserSettingTouchGesture, p)) {
                AddList(profile, "touchGestures", *b, 16, sizeof(TOUCH_GESTURE), 2);
            }
        }
    }
    Print(out, root, json);
    return kExitOk;
}

int List(Control& c, bool json, std::ostream& out) {
    const std::int32_t count = c.Channel().GetDeviceConnected();
    Node root;
    root.isArray = true;
    for (std::int32_t i = 0; i < count; ++i) {
        // Select returns a value on failure. The entry is then skipped, and the later ones keep
        // their own index, so the printed number is still the one Select was called with.
        if (c.Select(std::to_string(i))) {
            continue;  // removed meanwhile
        }
        Node& n = root.Object("");
        n.Number("index", i);
        AddIdentity(n, c);
    }
    if (json) {
        Print(out, root, true);
        return kExitOk;
    }
    for (const Node& n : root.children) {
        // Child 0 is the index added above and 1 to 4 come from AddIdentity, giving index, handle,
        // vendor and product as in "0x1234:0x0001", and name, with tabs between.
        out << n.children[0].value << "\t" << n.children[1].value << "\t" << n.children[2].value
            << ":" << n.children[3].value << "\t" << n.children[4].value << "\n";
    }
    return kExitOk;
}

int Displays(Control& c, bool json, std::ostream& out, std::ostream& err) {
    DISPLAYDEVICEINFO info = ZeroRecord<DISPLAYDEVICEINFO>();
    c.Channel().SendEventRequest(0x10160000, nullptr, 0, &info, sizeof info);
    if (!c.Channel().LastReplyHasData()) {
        err << "inkctl: the service did not answer the display query\n";
        return kExitFailed;
    }
    Node root;
    root.isArray = true;
    // The count comes from the reply, so it is held between 0 and kMaxDisplays before it bounds
    // the loops over Display: -1 gives no lines.
    const std::int32_t n = info.Count < 0 ? 0 : std::min(info.Count, kMaxDisplays);
    for (std::int32_t i = 0; i < n; ++i) {
        Node& d = root.Object("");
        d.Number("left", info.Display[i].left);
        d.Number("top", info.Display[i].top);
        d.Number("right", info.Display[i].right);
        d.Number("bottom", info.Display[i].bottom);
    }
    if (json) {
        Print(out, root, true);
        return kExitOk;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const RECT& r = info.Display[i];
        out << i << "\t" << r.left << " " << r.top << " " << r.right << " " << r.bottom << "\n";
    }
    return kExitOk;
}

// Works in two passes. The first parses the assignments into pending records; the second sends
// them. With "mode=pen rate=99" the bad rate returns before anything is sent, so the mode stays as
// it was.
std::optional<Failure> Set(Control& c, const std::vector<std::string>& assignments) {
    CAEEventHandler& t = c.Tablet();
    CAEEventChannel& ch = c.Channel();
    std::optional<USERSETTINGPENINFO> pen;
    std::optional<USERSETTINGWORKAREAINFO> area;
    std::optional<USERSETTINGSCREENMAPINFO> map;
    // The work-area keys change a few fields of one shared record, so the current one is read
    // first and the other fields go back as they were. Later keys find area filled and add to it:
    // "mode=pen rate=5" makes one query and one update.
    auto needArea = [&]() -> std::optional<Failure> {
        if (!area) {
            area = ZeroRecord<USERSETTINGWORKAREAINFO>();
            t.GetUserSettingWorkAreaInfo(&*area);
            if (!ch.LastReplyHasData()) {
                return Failure{kExitFailed, "the service did not answer the work-area query"};
            }
        }
        return std::nullopt;
    };
    for (const std::string& a : assignments) {
        const auto eq = a.find('=');
        if (eq == std::string::npos) {
            return Failure{kExitUsage, "expected KEY=VALUE: " + a};
        }
        const std::string key = a.substr(0, eq);
        const std::string value = a.substr(eq + 1);
        const auto bad = Failure{kExitUsage, "bad value for " + key + ": " + value};
        if (key == "pen") {
            const auto v = ParseNumbers(value, 4);
            if (!v) {
                return bad;
            }
            pen = ZeroRecord<USERSETTINGPENINFO>();
            pen->PLeft = static_cast<float>((*v)[0]);
            pen->PMiddleX = static_cast<float>((*v)[1]);
            pen->PMiddleY = static_cast<float>((*v)[2]);
            pen->PRight = static_cast<float>((*v)[3]);
        } else if (key == "workarea") {
            const auto v = ParseNumbers(value, 4);
            if (!v) {
                return bad;
            }
            // Asked after the numbers were parsed, so a typing error costs no request. needArea
            // returns an empty optional on success.
            if (auto f = needArea()) {
                return f;
            }
            area->WorkAreaLeft = static_cast<std::uint32_t>((*v)[0]);
            area->WorkAreaTop = static_cast<std::uint32_t>((*v)[1]);
            area->WorkAreaRight = static_cast<std::uint32_t>((*v)[2]);
            area->WorkAreaBottom = static_cast<std::uint32_t>((*v)[3]);
        } else if (key == "screenmap") {
            const auto v = ParseNumbers(value, 5);
            if (!v) {
                return bad;
            }
            map = ZeroRecord<USERSETTINGSCREENMAPINFO>();
            map->MonitorId = static_cast<std::uint32_t>((*v)[0]);
            map->MonitorLeft = static_cast<std::int32_t>((*v)[1]);
            map->MonitorTop = static_cast<std::int32_t>((*v)[2]);
            map->MonitorRight = static_cast<std::int32_t>((*v)[3]);
            map->MonitorBottom = static_cast<std::int32_t>((*v)[4]);
        } else if (key == "mode") {
            if (value != "pen" && value != "mouse") {
                return bad;
            }
            if (auto f = needArea()) {
                return f;
            }
            area->TabletWorkMode = value == "pen" ? 1 : 0;
        } else if (key == "rate" || key == "orientation") {
            const auto v = ParseInteger(value);
            // v is tested first, since *v may not be read when parsing failed. The range check
            // comes before the narrowing casts below, so a rate of 300 is refused and not cut down
            // to a byte.
            const bool ok = v && (key == "rate" ? (*v >= 1 && *v <= 10) : (*v == 0 || *v == 180));
            if (!ok) {
                return bad;
            }
            if (auto f = needArea()) {
                return f;
            }
            if (key == "rate") {
                area->MouseRate = static_cast<std::uint8_t>(*v);
            } else {
                area->TabletWorkOrientation = static_cast<std::uint16_t>(*v);
            }
        } else {
            return Failure{kExitUsage, "unknown setting: " + key};
        }
    }
    if (pen) {
        t.SetUserSettingPenInfo(&*pen);
    }
    if (area) {
        t.SetUserSettingWorkAreaInfo(&*area);
    }
    if (map) {
        t.SetUserSettingScreenMapInfo(&*map);
    }
    return std::nullopt;
}

// Restores one element or a whole list. The record is fetched first because the restore call takes
// the record itself besides the element index; a fetch without an answer is reported as a missing
// profile.
template <typename Record>
std::optional<Failure> RestoreList(Control& c, int (CAEEventHandler::*query)(Record*),
                                   int (CAEEventHandler::*restore)(Record*, std::int32_t),
                                   std::int32_t profile, std::int32_t index) {
    auto bytes = c.FetchList(query, profile);
    if (!bytes) {
        return Failure{kExitFailed, "no profile " + std::to_string(profile)};
    }
    // The restore call gets a pointer to a whole Record, so a shorter reply is padded with zeros;
    // a longer one keeps its size.
    bytes->resize(std::max(bytes->size(), sizeof(Record)), 0);
    const int length = (c.Tablet().*restore)(reinterpret_cast<Record*>(bytes->data()), index);
    if (!c.Channel().LastReplyHasData() || length != 0) {
        return Failure{kExitFailed, "the service did not restore element " + std::to_string(index)};
    }
    return std::nullopt;
}

std::optional<Failure> Restore(Control& c, const std::string& what,
                               const std::map<std::string, std::string>& options) {
    CAEEventHandler& t = c.Tablet();
    std::int32_t profile = 0;
    std::int32_t index = -1;
    // Walks over pairs of flag and target, so both options share one parser; a flag not given
    // leaves its default, 0 or -1.
    for (const auto& [flag, target] : {std::pair{"--profile", &profile}, {"--index", &index}}) {
        if (const auto it = options.find(flag); it != options.end()) {
            const auto v = ParseInteger(it->second);
            // Checked before the cast: 3000000000 parses as a 64-bit number but does not fit 32
            // bits.
            if (!v || *v < INT32_MIN || *v > INT32_MAX) {
                return Failure{kExitUsage, std::string("bad value for ") + flag};
            }
            *target = static_cast<std::int32_t>(*v);
        }
    }
    auto answered = [&c, &what]() -> std::optional<Failure> {
        if (!c.Channel().LastReplyHasData()) {
            return Failure{kExitFailed, "the service did not restore " + what};
        }
        return std::nullopt;
    };
    if (what == "pen") {
        auto r = ZeroRecord<USERSETTINGPENINFO>();
        t.SetDefaultSettingPenInfo(&r);
        return answered();
    }
    if (what == "workarea") {
        auto r = ZeroRecord<USERSETTINGWORKAREAINFO>();
        t.SetDefaultSettingWorkAreaInfo(&r);
        return answered();
    }
    if (what == "screenmap") {
        auto r = ZeroRecord<USERSETTINGSCREENMAPINFO>();
        t.SetDefaultSettingScreenMapInfo(&r);
        return answered();
    }
    if (what == "calibration") {
        auto r = ZeroRecord<USERSETTINGCALIBRATIONINFO>();
        t.SetDefaultSettingCalibrationInfo(&r);  // answered without data
        return std::nullopt;
    }
    if (what == "penbuttons") {
        return RestoreList(c, &CAEEventHandler::GetUserSettingPenButton,
                           &CAEEventHandler::SetDefaultSettingPenButton, profile, index);
    }
    if (what == "hotkeys") {
        return RestoreList(c, &CAEEventHandler::GetUserSettingHotkey,
                           &CAEEventHandler::SetDefaultSettingHotkey, profile, index);
    }
    if (what == "softkeys") {
        return RestoreList(c, &CAEEventHandler::GetUserSettingSoftkey,
                           &CAEEventHandler::SetDefaultSettingSoftkey, profile, index);
    }
    if (what == "dials") {
        return RestoreList(c, &CAEEventHandler::GetUserSettingDial,
                           &CAEEventHandler::SetDefaultSettingDial, profile, index);
    }
    if (what == "touch") {
        return RestoreList(c, &CAEEventHandler::GetUserSettingTouchGesture,
                           &CAEEventHandler::SetDefaultSettingTouchGesture, profile, index);
    }
    // Run checks the word against kRestorable before calling, so a new setting has to be added
    // both there and here.
    return Failure{kExitUsage, "unknown setting to restore: " + what};
}

int Fail(std::ostream& err, const Failure& f) {
    err << "inkctl: " << f.message << "\n";
    return f.status;
}

}  // namespace

// Printed on err with a usage status when no command is given, and on out with success when help
// is asked for.
const char kUsage[] =
    "usage: inkctl COMMAND [ARGS]\n"
    "Reads and changes the settings of the running tablet service (InkHost).\n"
    "TABLET is an index (0 = the first tablet, at most 16) or a device handle as `list`\n"
    "prints it; without it the first tablet is used.\n"
    "  list [--json]                     connected tablets: index, handle, vendor:product, name\n"
    "  show [TABLET] [--json]            identity, hardware, pen, work area, screen map,\n"
    "                                    profiles and every control list\n"
    "  set [TABLET] KEY=VALUE...         change live settings (not saved until `save`):\n"
    "      pen=LEFT,MIDDLEX,MIDDLEY,RIGHT      pressure curve (0..1 each)\n"
    "      workarea=LEFT,TOP,RIGHT,BOTTOM      active tablet area, tablet units\n"
    "      screenmap=MONITOR,LEFT,TOP,RIGHT,BOTTOM  mapped display and screen rectangle\n"
    "      mode=pen|mouse   rate=1..10   orientation=0|180\n"
    "  restore [TABLET] WHAT [--profile P] [--index I]\n"
    "                                    factory values for WHAT: pen, workarea, screenmap,\n"
    "                                    calibration, penbuttons, hotkeys, softkeys, dials,\n"
    "                                    touch (lists: profile P, default 0; element I,\n"
    "                                    default -1 = all; dials count functions, 4 a dial)\n"
    "  save [TABLET]                     write the tablet's settings file\n"
    "  displays [--json]                 the service's displays: left top right bottom\n"
    "  watch [--count N]                 print the service's notifications as they come\n"
    "                                    (after N of them, exit)\n"
    "Exit status: 0 success, 1 the service is not running, the tablet does not exist or a\n"
    "request was not answered, 2 usage error; a one-line message on stderr otherwise.\n";

// Joins the fields with blanks; "msg" shows its value alone and the others show key=value, so
// device=1 followed by msg=added gives "device=1 added".
std::string WatchLine(const std::string& /*name*/, const platform::NotificationInfo& info) {
    std::string line;
    for (const auto& [key, value] : info) {
        if (!line.empty()) {
            line += ' ';
        }
        line += key == "msg" ? value : key + "=" + value;
    }
    return line;
}

// Command and options are checked before the service is contacted, the remaining words after
// connecting but before a tablet is selected. Returns the exit status; results go to out and
// errors to err.
int Run(const std::vector<std::string>& argsIn, platform::EventClient& client, std::ostream& out,
        std::ostream& err) {
    if (argsIn.empty()) {
        err << kUsage;
        return kExitUsage;
    }
    std::vector<std::string> args(argsIn.begin() + 1, argsIn.end());
    const std::string& command = argsIn[0];
    // Answered before connecting, so help works while the service is down.
    if (command == "--help" || command == "-h" || command == "help") {
        out << kUsage;
        return kExitOk;
    }
    std::map<std::string, bool> known;
    if (command == "list" || command == "show" || command == "displays") {
        known = {{"--json", false}};
    } else if (command == "restore") {
        known = {{"--profile", true}, {"--index", true}};
    } else if (command != "set" && command != "save") {
        return Fail(err, {kExitUsage, "unknown command: " + command + " (see inkctl --help)"});
    }
    std::map<std::string, std::string> options;
    std::string bad;
    if (!TakeOptions(args, known, options, bad)) {
        return Fail(err, {kExitUsage, "unknown or incomplete option: " + bad});
    }
    const bool json = options.count("--json") != 0;

    Control control(client);
    if (auto f = control.Connect()) {
        return Fail(err, *f);
    }
    if (command == "list") {
        if (!args.empty()) {
            return Fail(err, {kExitUsage, "list takes no arguments"});
        }
        return List(control, json, out);
    }
    if (command == "displays") {
        if (!args.empty()) {
            return Fail(err, {kExitUsage, "displays takes no arguments"});
        }
        return Displays(control, json, out, err);
    }
    // The tablet: a first argument that is not an assignment (set), nor restore's only word.
    std::optional<std::string> tablet;
    // "set 1 mode=pen" takes "1" as the tablet, while "set mode=pen" starts with an assignment and
    // falls to the first tablet. "restore pen" has one word and it is the setting; "restore 1 pen"
    // has two, so the first names the tablet.
    if (!args.empty() && args[0].find('=') == std::string::npos &&
        (command != "restore" || args.size() == 2)) {
        tablet = args[0];
        args.erase(args.begin());
    }
    if ((command == "show" || command == "save") && !args.empty()) {
        return Fail(err, {kExitUsage, command + " takes at most one tablet"});
    }
    static const char* const kRestorable[] = {"pen",         "workarea",   "screenmap",
                                              "calibration", "penbuttons", "hotkeys",
                                              "softkeys",    "dials",      "touch"};
    // Once the tablet is taken off, one word must be left, and it must be in the table: "restore 1
    // pen --index 2" leaves "pen", as the options were taken out earlier.
    if (command == "restore" &&
        (args.size() != 1 || std::find(std::begin(kRestorable), std::end(kRestorable), args[0]) ==
                                 std::end(kRestorable))) {
        return Fail(err, {kExitUsage,
                          "restore needs one of: pen workarea screenmap calibration "
                          "penbuttons hotkeys softkeys dials touch"});
    }
    if (command == "set" && args.empty()) {
        return Fail(err, {kExitUsage, "set needs at least one KEY=VALUE"});
    }
    if (auto f = control.Select(tablet)) {
        return Fail(err, *f);
    }
    if (command == "show") {
        return Show(control, json, out);
    }
    if (command == "save") {
        control.Tablet().SaveDeviceProperty();
        return kExitOk;
    }
    if (command == "set") {
        if (auto f = Set(control, args)) {
            return Fail(err, *f);
        }
        return kExitOk;
    }
    if (auto f = Restore(control, args[0], options)) {
        return Fail(err, *f);
    }
    return kExitOk;
}

}  // namespace ink::inkctl
