// Recorded pen sessions for the simulator: a device, the interface that carries the pen,
// optional displays, and a list of steps, each a raw report or a short generated pen
// movement. Format: docs/demo.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ink::tools {

// How the pen reports of a device are laid out, from its device file's "capabilities".
struct PenLayout {
    std::uint32_t idVendor = 0;
    std::uint32_t idProduct = 0;
    bool wideReport = false;     // 0x3D5B: 24-bit coordinates
    std::uint32_t width = 0;     // largest X, tablet units
    std::uint32_t height = 0;    // largest Y
    std::uint32_t pressure = 0;  // largest pressure
};

struct SessionDisplay {
    std::uint32_t id;
    std::int32_t x, y, width, height;
    std::uint32_t modelNumber;
    double rotation;
};

struct SessionReport {
    std::uint32_t delayMs = 0;  // wait before this report (only when played in real time)
    std::vector<std::uint8_t> bytes;
};

struct Session {
    std::string device;  // device file name or path
    std::uint32_t locationId = 0;
    std::uint32_t interfaceIndex = 0;
    bool unplugAtEnd = true;
    std::vector<SessionDisplay> displays;
    std::vector<SessionReport> reports;  // generated steps already expanded
};

// Reads the pen layout from a device file (JSON). Empty optional and a message on error.
std::optional<PenLayout> LoadPenLayout(const std::string& deviceFile, std::string& error);

// One pen report in the device's own format. x, y in tablet units, clamped to the surface;
// `inRange` false gives the device's out-of-range report.
std::vector<std::uint8_t> PenReport(const PenLayout& layout, bool inRange, std::uint8_t buttons,
                                    std::uint32_t x, std::uint32_t y, std::uint32_t pressure);

// Parses a session file's text; `layoutFor` gives the pen layout of the session's device
// (needed only for generated steps). Empty optional and a message on error.
using LayoutLookup = std::optional<PenLayout> (*)(const std::string& device, std::string& error);
std::optional<Session> ParseSession(const std::string& text, LayoutLookup layoutFor,
                                    std::string& error);

std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text);
std::string ToHex(const std::vector<std::uint8_t>& bytes);

}  // namespace ink::tools
