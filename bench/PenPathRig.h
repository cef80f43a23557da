// One tablet on a service whose event sink only copies each event: the per-report path from
// HidDataProcess through dispatch, mapping, pressure curve and poster, without recording.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "inkhost/AEEventHandler.h"
#include "inkhost/Tablet.h"
#include "inkhost/TabletCenter.h"
#include "platform/sim/SimWorld.h"

namespace ink::bench {

// Keeps only the latest event of each kind, so its memory does not grow with the number of
// reports, while the copy itself still counts in the measured cost.
class CopyEventSink final : public platform::EventSink {
  public:
    bool Connect() override { return true; }
    void Disconnect() override {}
    void SetDoubleClick(double, double) override {}
    void PostHidEvent(std::uint32_t type, platform::IOGPoint location,
                      const platform::EventData& data, std::uint32_t, std::uint32_t,
                      std::uint32_t) override {
        m_Type = type;
        m_Location = location;
        m_Data = data;
        ++m_Count;
    }
    // Companion events share the counter with HID events, so Count() is the sum of both and need
    // not equal the number of reports.
    void PostProximityCompanion(const platform::ProximityCompanionEvent& event) override {
        m_Companion = event;
        ++m_Count;
    }
    void PostScroll(std::int32_t) override {}
    bool HasKeyboard() const override { return false; }
    void PostKey(std::uint16_t, bool) override {}

    std::uint64_t Count() const { return m_Count; }

  private:
    std::uint32_t m_Type = 0;
    platform::IOGPoint m_Location{};
    platform::EventData m_Data{};
    platform::ProximityCompanionEvent m_Companion{};
    std::uint64_t m_Count = 0;
};

// Members are destroyed in reverse order: tablet, center, event handler, then the simulated
// platform they were built on. Keep the declaration order when adding to it.
struct PenPathRig {
    static constexpr std::size_t kReportLength = 11;  // wide pen report
    using Report = std::array<std::uint8_t, kReportLength>;

    platform::sim::SimTestPlatform sim;
    // Not owned: the sink belongs to sim.platform.events and lives as long as that does.
    CopyEventSink* sink;
    std::unique_ptr<host::CAEEventHandler> events;
    std::unique_ptr<host::CTabletCenter> center;
    std::unique_ptr<host::CTablet> tablet;
    std::vector<Report> moves;

    PenPathRig() {
        auto copy = std::make_unique<CopyEventSink>();
        // The raw pointer has to be taken before the move empties copy. The sink is installed
        // before the event handler and the center are built on the platform.
        sink = copy.get();
        sim.platform.events = std::move(copy);
        events = std::make_unique<host::CAEEventHandler>(sim.platform);
        center = std::make_unique<host::CTabletCenter>(sim.platform, *events);
        tablet = std::make_unique<host::CTablet>(*center, 0x1000);
        host::CTablet& t = *tablet;
        // No device is plugged here, so the identity, size and pressure range are filled in by
        // hand, before ApplyDefaultSettings runs. The curve and monitor bounds follow it, so the
        // defaults cannot replace them.
        t.idVendor = host::kVendorPen;
        t.idProduct = 0x0002;
        t.m_bPrimary = true;
        t.m_bWideReport = 1;
        t.Width = 50800;
        t.Height = 31750;
        t.Pressure = 8191;
        t.ApplyDefaultSettings();
        // A soft curve, so that every report takes the square-root branch.
        t.PMiddleX = 0.25f;
        t.PMiddleY = 0.75f;
        t.MonitorRight = 1920;
        t.MonitorBottom = 1080;

        // Pen comes into range and puts the tip down; then the measured stroke: tip held,
        // position and pressure changing on every report.
        Process(Wide(0x80, 1000, 1000, 0));
        Process(Wide(0x81, 1000, 1000, 100));
        // The whole stroke stays inside the tablet: at i = 1023, x is 38851 of 50800 and y is
        // 24529 of 31750. Pressure climbs by 7 per report from 200 to 7193, falls back to 200 at i
        // = 1000, and stays below 8191.
        for (std::uint32_t i = 0; i < 1024; ++i) {
            moves.push_back(Wide(0x81, 1000 + 37 * i, 1000 + 23 * i,
                                 static_cast<std::uint16_t>(200 + (i * 7) % 7000)));
        }
    }

    static Report Wide(std::uint8_t status, std::uint32_t x, std::uint32_t y,
                       std::uint16_t pressure) {
        // Coordinates are three bytes each and pressure two, low byte first: x = 38851 (0x97C3)
        // becomes C3 97 00. With the three leading bytes that makes the 11 of kReportLength.
        return Report{9,
                      0x41,
                      status,
                      static_cast<std::uint8_t>(x),
                      static_cast<std::uint8_t>(x >> 8),
                      static_cast<std::uint8_t>(x >> 16),
                      static_cast<std::uint8_t>(y),
                      static_cast<std::uint8_t>(y >> 8),
                      static_cast<std::uint8_t>(y >> 16),
                      static_cast<std::uint8_t>(pressure),
                      static_cast<std::uint8_t>(pressure >> 8)};
    }
    void Process(const Report& r) { tablet->HidDataProcess(r.data(), r.size()); }
    // Any index is accepted: Move(1024) replays report 0, so a long run repeats the stroke, with
    // one jump back to its start on each pass.
    void Move(std::size_t i) { Process(moves[i % moves.size()]); }
};

}  // namespace ink::bench
