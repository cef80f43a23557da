// Reads the simulated machine's event log (one JSON object per line, docs/demo.md) and draws
// the pen's path: hover as a thin grey line, ink while the tip is down with a width that
// follows the pressure, presses, releases and proximity changes as marks.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include <QImage>
#include <QSize>

namespace ink::tools {

struct PenSample {
    enum class Kind { ProximityIn, ProximityOut, Move, Drag, Press, Release } kind;
    int x = 0;  // screen point, global display coordinates
    int y = 0;
    std::uint32_t pressure = 0;  // 0 … 65535
    int line = 0;                // line of the log it came from
};

struct LogContents {
    std::vector<PenSample> samples;
    std::map<std::string, int> counts;  // by event name ("move", "scroll", "overlay" …)
    int lines = 0;
    int unreadable = 0;  // lines that are not JSON objects
};

LogContents ReadLog(std::istream& in);
const char* KindName(PenSample::Kind kind);
// One line per sample, e.g. "  17 drag      (812, 430)  pressure 31000".
std::string Describe(const PenSample& sample);
// `size` is the screen area drawn; a legend band is added below it.
QImage DrawLog(const LogContents& log, QSize size, const std::string& title);

}  // namespace ink::tools
