// A service on the simulated machine with one tablet object of its own, and a compact record
// of what an action did: posted events, overlay texts, opened paths and notifications.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "inkhost/AEEventHandler.h"
#include "inkhost/HotCell.h"
#include "inkhost/Tablet.h"
#include "inkhost/TabletCenter.h"
#include "platform/sim/SimWorld.h"

namespace ink::host::test {

namespace sim = ink::platform::sim;
namespace pf = ink::platform;

// The id 0x1001 is 4097 in decimal, the number that the switch-display row of the function code
// table expects in its notification.
inline const std::vector<pf::Display> kOneDisplay = {{1, {0, 0, 1920, 1080}, 0x1001, 0}};

// A test acts on the tablet through PlayAction, a report or a settings record, and Take turns what
// the simulated world recorded into words to compare. Member order matters: the event handler and
// the center are built on `sim`, the tablet on the center, and destruction runs backwards, so the
// tablet goes first.
struct Rig {
    sim::SimTestPlatform sim;
    CAEEventHandler events{sim.platform};
    CTabletCenter center{sim.platform, events};
    std::unique_ptr<CTablet> tablet;

    // Displays and ROOT are in place before Open, so the center never starts on an empty setup. A
    // failed Open is reported with EXPECT because GoogleTest's ASSERT macros return from the
    // function, which a constructor does not allow.
    explicit Rig(const std::vector<pf::Display>& displays = kOneDisplay) {
        sim.world->SetDisplays(displays);
        sim.config->Set("ROOT", "/test/root");
        EXPECT_TRUE(center.Open());
        sim.loop->RunPending();
        tablet = std::make_unique<CTablet>(center, 0x2000);
        CTablet& t = *tablet;
        t.idVendor = kVendorPen;
        t.idProduct = 0x0001;
        t.m_bPrimary = true;
        t.Width = 10000;
        t.Height = 5000;
        t.Pressure = 8191;
        t.HotKeyCount = 8;
        t.ApplyDefaultSettings();
        t.GetDisplayInfo();
        Take();  // what opening did is not the action's
    }

    sim::SimWorld& World() { return *sim.world; }

    // The record starts zeroed, so an omitted text is an empty field. The cell is built with a raw
    // pointer to the rig's tablet and belongs to the caller: declare the rig first, so that the
    // cell is destroyed before it.
    std::unique_ptr<CHotCell> Cell(std::uint16_t function, const std::string& keyStroke = "",
                                   const std::string& appPath = "") {
        auto cell = std::make_unique<CHotCell>(tablet.get());
        HOTCELL_STRUCT h = ZeroRecord<HOTCELL_STRUCT>();
        h.ButtonFunction = function;
        CopyFixedString(h.KeyStroke, keyStroke.data(), keyStroke.size());
        CopyFixedString(h.AppPath, appPath.data(), appPath.size());
        cell->SetHotcellStruct(&h);
        return cell;
    }

    // Appends a profile for the application (empty name: the profile every other one uses).
    CAppEntry& Profile(const std::string& appName = "") {
        // The entry lives on the heap, so the returned reference survives later growth of the
        // vector. It dangles once the entry is removed, for instance when a test replaces the
        // application list.
        auto profile = std::make_unique<CAppEntry>();
        CopyFixedString(profile->m_AppEntry.AppName, appName.data(), appName.size());
        tablet->m_AppEntries.push_back(std::move(profile));
        return *tablet->m_AppEntries.back();
    }

    // Replaces a profile's list by cells of these codes.
    void Fill(CAppEntry::HotCellList& list, std::initializer_list<std::uint16_t> codes,
              const std::string& keyStroke = "") {
        list.clear();
        for (std::uint16_t code : codes)
            list.push_back(Cell(code, keyStroke));
    }

    // Hands the bytes over as one report, in a buffer that is gone when this returns.
    void Report(std::initializer_list<std::uint8_t> bytes) {
        const std::vector<std::uint8_t> r(bytes);
        tablet->HidDataProcess(r.data(), r.size());
    }
    // Express key `key` of a 0x3D5B tablet pressed or released.
    void ExpressKey(std::uint8_t key, std::uint8_t pressed) {
        // The key travels as one bit of a 24-bit little-endian mask, so `key` must be 0 to 23. Key
        // 10 gives 0x400, sent as 0x00, 0x04, 0x00. The bit is set on release too; just the
        // `pressed` byte tells the two apart.
        const std::uint32_t bit = 1u << key;
        Report({9, 0x42, 1, pressed, static_cast<std::uint8_t>(bit),
                static_cast<std::uint8_t>(bit >> 8), static_cast<std::uint8_t>(bit >> 16), 0});
    }
    // One detent of the first dial: 1 clockwise, 0 the other way.
    void Dial(std::uint8_t direction) {
        // Clockwise is sent as 2 and any other direction as 1, so the argument is not the byte on
        // the wire.
        Report({9, 0x42, 3, 0, static_cast<std::uint8_t>(direction == 1 ? 2 : 1), 0, 0, 0});
    }
    // Narrow 0x3D5B pen report, pen in range.
    void Pen(std::uint16_t x, std::uint16_t y) {
        // Coordinates go low byte first: x = 300 is 0x012C and is sent as 0x2C, 0x01.
        Report({9, 0x41, 0x80, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
                static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y >> 8), 0, 0});
    }
    // Screen point of the last posted move.
    pf::IOGPoint LastMove() const {
        // Searches the whole log from its end, regardless of what Take has consumed, so a move
        // that was already taken is still found. The kind is tested first because `type` is used
        // here for Hid records alone.
        for (auto it = World().Events().rbegin(); it != World().Events().rend(); ++it) {
            if (it->kind == sim::RecordedEvent::Kind::Hid && it->type == pf::kEventMouseMoved)
                return {static_cast<std::int16_t>(it->data.mouseMove.dx),
                        static_cast<std::int16_t>(it->data.mouseMove.dy)};
        }
        // Marks the test as failed but lets it go on, so the caller then sees the point 0,0 beside
        // this message.
        ADD_FAILURE() << "no move posted";
        return {0, 0};
    }
    // The const overload is what lets LastMove be const.
    const sim::SimWorld& World() const { return *sim.world; }

    // Everything that happened since the last Take, one short word each: "btn1/b0/p255",
    // "prox-out/1", "scroll+10", "key55+", "info:Erase", "fine:on", "open:/p",
    // "note:monitorIndexChange:4097". Streams in that order, each in its own order.
    std::vector<std::string> Take() {
        // Each log keeps its old entries, so a stored position per log separates new from old:
        // after three events m_Events is 3 and the next call starts at index 3. Since the four
        // logs are read one after another, the result says nothing about the order between, say, a
        // key and a notification.
        std::vector<std::string> out;
        const auto& ev = World().Events();
        for (std::size_t i = m_Events; i < ev.size(); ++i)
            out.push_back(Word(ev[i]));
        m_Events = ev.size();
        const auto& ov = World().OverlayChanges();
        for (std::size_t i = m_Overlays; i < ov.size(); ++i) {
            const sim::RecordedOverlay& o = ov[i];
            // Hiding the info window yields no word; its text counts when shown.
            if (o.window == "info" && o.visible) {
                out.push_back("info:" + o.text);
            } else if (o.window == "finemode" && o.visible != m_FineVisible) {
                // Remembered across calls, so a repeated record with the same visibility adds
                // nothing and a word stands for a real change.
                m_FineVisible = o.visible;
                out.push_back(o.visible ? "fine:on" : "fine:off");
            }
        }
        m_Overlays = ov.size();
        const auto& opened = World().OpenedPaths();
        for (std::size_t i = m_Opened; i < opened.size(); ++i)
            out.push_back("open:" + opened[i]);
        m_Opened = opened.size();
        const auto& notes = sim.notifications->Posted();
        for (std::size_t i = m_Notes; i < notes.size(); ++i) {
            const auto& info = notes[i].userInfo;
            // The values of the first two pairs are kept and their keys dropped; an empty userInfo
            // gives a bare "note:".
            std::string w = "note:" + (info.empty() ? std::string() : info[0].second);
            if (info.size() > 1)
                w += ":" + info[1].second;
            out.push_back(w);
        }
        m_Notes = notes.size();
        return out;
    }

    static std::string Word(const sim::RecordedEvent& e) {
        using Kind = sim::RecordedEvent::Kind;
        // Key, scroll and companion records are named by kind alone. A Hid record leaves this
        // switch and is told apart by its event type in the next one.
        switch (e.kind) {
            case Kind::Key:
                return "key" + std::to_string(e.key) + (e.down ? "+" : "-");
            case Kind::Scroll:
                // A negative count brings its own minus sign, so just the plus is added: 10 gives
                // "scroll+10", -10 gives "scroll-10" and 0 gives "scroll0".
                return std::string("scroll") + (e.lines > 0 ? "+" : "") + std::to_string(e.lines);
            case Kind::ProximityCompanion:
                return "cg";
            case Kind::Hid:
                break;
        }
        switch (e.type) {
            case pf::kEventTabletProximity:
                return std::string(e.data.proximity.enterProximity ? "prox-in/" : "prox-out/") +
                       std::to_string(e.data.proximity.pointerType);
            case pf::kEventMouseMoved:
                return "move";
            case pf::kEventLeftMouseDragged:
                return "drag";
            default:
                // Any type not listed above is read as a mouse button event, so "btn25/b2/p255"
                // means type 25, button 2, pressure 255. A new kind of Hid event needs its own
                // case, or its data would be read through the wrong member.
                return "btn" + std::to_string(e.type) + "/b" +
                       std::to_string(e.data.mouse.buttonNumber) + "/p" +
                       std::to_string(e.data.mouse.pressure);
        }
    }

  private:
    // Positions of the first record in each log that Take has not yet reported.
    std::size_t m_Events = 0, m_Overlays = 0, m_Opened = 0, m_Notes = 0;
    bool m_FineVisible = false;
};

using Words = std::vector<std::string>;

}  // namespace ink::host::test
