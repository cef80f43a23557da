/*
 * Turns the text of a pen session into a flat list of raw reports, each with its delay.
 * ParseSession walks the steps in order: bytes given as hex are taken over through ParseHex, while
 * a generated step goes to Expand, which samples a path and a pressure curve and has PenReport
 * encode each sample in the device's format. Generated steps share one pen position, so a step
 * without a start point continues where the last generated one ended. Failures come back as an
 * empty result or false, with a message in the caller's error string.
 */
#include "Session.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "platform/sim/HexDigit.h"

namespace ink::tools {

namespace {

using platform::sim::HexDigit;

constexpr std::uint32_t kVendorA = 0x3D5B;               // report id 9, sub-type 0x41
constexpr std::uint32_t kVendorB = 0x5543;               // report id 7
constexpr std::uint32_t kProductInvertedRange = 0x004D;  // range bit set = in range
// Bounds what a single generated step can append; the session as a whole has no such limit.
constexpr std::uint32_t kMaxReportsPerStep = 10000;

// A JSON number is taken as it is, a string is read as hexadecimal with or without "0x": the
// number 10 gives 10, the string "10" gives 16. A missing value reads as an empty string, which
// toUInt refuses.
bool ReadHexNumber(const QJsonValue& value, std::uint32_t& out) {
    if (value.isDouble()) {
        out = static_cast<std::uint32_t>(value.toDouble());
        return value.toDouble() >= 0;
    }
    bool ok = false;
    const QString text = value.toString();
    out = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16)
                                                                    : text.toUInt(&ok, 16);
    return ok;
}

bool ReadCount(const QJsonValue& value, std::uint32_t& out) {
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // The range is tested before the cast, because converting a double that does not fit the
    // integer type is undefined. 4294967295 passes, 1.5 fails, and `out` stays untouched on
    // failure.
    if (!(d >= 0 && d <= 4294967295.0) || d != std::floor(d))
        return false;
    out = static_cast<std::uint32_t>(d);
    return true;
}

// Only a wrong shape fails, such as a missing coordinate or one that is not a number. Values off
// the surface are pulled to its edge: [1.2, -0.1] becomes (1, 0).
bool ReadPoint(const QJsonValue& value, double& x, double& y) {
    const QJsonArray a = value.toArray();
    if (a.size() != 2 || !a[0].isDouble() || !a[1].isDouble())
        return false;
    x = std::clamp(a[0].toDouble(), 0.0, 1.0);
    y = std::clamp(a[1].toDouble(), 0.0, 1.0);
    return true;
}

// Stores the low `count` bytes, least significant first: 0x1234 with count 2 gives 34 12. Higher
// bytes are dropped and `out` is not grown, so the caller sizes the buffer and limits the value
// beforehand.
void PutLE(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value,
           std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Piecewise linear over t in [0, 1] through evenly spaced values.
double Interpolate(const std::vector<double>& values, double t) {
    if (values.empty())
        return 0;
    if (values.size() == 1)
        return values.front();
    const double pos = t * static_cast<double>(values.size() - 1);
    // At t = 1 `pos` is the last index; holding i one below it keeps values[i + 1] inside the
    // vector and makes f equal 1. For {0, 1, 0.5} and t = 0.75, pos is 1.5, i is 1, f is 0.5 and
    // the result 0.75. The early returns above guarantee two values, so the subtraction cannot
    // wrap.
    const auto i = std::min(static_cast<std::size_t>(pos), values.size() - 2);
    const double f = pos - static_cast<double>(i);
    return values[i] + (values[i + 1] - values[i]) * f;
}

// Position of the last generated report in tablet units, (0, 0) before the first one. Raw reports
// in the session do not change it.
struct PenState {
    std::uint32_t x = 0, y = 0;
};

// Expands one generated step ("hover", "stroke", "leave") into reports.
bool Expand(const QJsonObject& step, const PenLayout& layout, PenState& pen,
            std::vector<SessionReport>& out, std::string& error) {
    std::uint32_t delay = 0;
    if (step.contains(QLatin1String("delayMs")) &&
        !ReadCount(step.value(QLatin1String("delayMs")), delay)) {
        error = "delayMs must be a whole number";
        return false;
    }
    // Tested first, so "leave" wins over "hover" or "stroke" in the same step. The report repeats
    // the last position, and the pen state stays as it is for the next step.
    if (step.contains(QLatin1String("leave"))) {
        out.push_back({delay, PenReport(layout, false, 0, pen.x, pen.y, 0)});
        return true;
    }
    const bool hover = step.contains(QLatin1String("hover"));
    const QJsonObject move =
        step.value(hover ? QLatin1String("hover") : QLatin1String("stroke")).toObject();
    // The pen's path: "path" [[x, y], …], or "from" (default: where the pen is) and "to".
    std::vector<double> xs, ys;
    const auto add = [&](const QJsonValue& value) {
        double x = 0, y = 0;
        if (!ReadPoint(value, x, y))
            return false;
        xs.push_back(x);
        ys.push_back(y);
        return true;
    };
    if (move.contains(QLatin1String("path"))) {
        for (const QJsonValue& v : move.value(QLatin1String("path")).toArray()) {
            if (!add(v)) {
                error = "path points must be [x, y] in 0 … 1";
                return false;
            }
        }
    } else {
        if (move.contains(QLatin1String("from"))) {
            if (!add(move.value(QLatin1String("from")))) {
                error = "\"from\" must be [x, y] in 0 … 1";
                return false;
            }
        } else {
            // Undoes the scaling at the end of this function, from tablet units back to 0 … 1. A
            // surface of size zero gives 0 instead of a division by zero.
            xs.push_back(layout.width ? static_cast<double>(pen.x) / layout.width : 0.0);
            ys.push_back(layout.height ? static_cast<double>(pen.y) / layout.height : 0.0);
        }
        // Without "to" the path is a single point, and the pen stays there for all reports of the
        // step.
        if (move.contains(QLatin1String("to")) && !add(move.value(QLatin1String("to")))) {
            error = "\"to\" must be [x, y] in 0 … 1";
            return false;
        }
    }
    // Only an empty or malformed "path" gets here, since the other branch always adds a starting
    // point.
    if (xs.empty()) {
        error = "the path is empty";
        return false;
    }
    // By default one report at the start of the path and one at its end.
    std::uint32_t count = 2;
    if (move.contains(QLatin1String("reports")) &&
        (!ReadCount(move.value(QLatin1String("reports")), count) || count == 0 ||
         count > kMaxReportsPerStep)) {
        error = "\"reports\" must be 1 … 10000";
        return false;
    }
    std::vector<double> pressure;
    for (const QJsonValue& v : move.value(QLatin1String("pressure")).toArray()) {
        pressure.push_back(std::clamp(v.toDouble(), 0.0, 1.0));
    }
    // A stroke without a pressure list presses at half strength throughout: with a largest
    // pressure of 8191, 4095.5 is rounded to 4096.
    if (!hover && pressure.empty())
        pressure = {0.5};
    std::uint32_t buttons = 0;
    if (move.contains(QLatin1String("buttons")) &&
        (!ReadCount(move.value(QLatin1String("buttons")), buttons) || buttons > 0x0E)) {
        error = "\"buttons\" must be side-button bits 0x02 | 0x04 | 0x08";
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // Five reports give t = 0, 0.25, 0.5, 0.75 and 1. A single report goes to the end of the
        // path, which also avoids dividing by zero.
        const double t = count == 1 ? 1.0 : static_cast<double>(i) / (count - 1);
        // Path points are spaced evenly over t, not by distance, so the pen moves faster along a
        // longer segment. Writing to `pen` here is what hands the end position to the next step.
        pen.x = static_cast<std::uint32_t>(std::lround(Interpolate(xs, t) * layout.width));
        pen.y = static_cast<std::uint32_t>(std::lround(Interpolate(ys, t) * layout.height));
        const double p = hover ? 0.0 : Interpolate(pressure, t);
        const auto raw = static_cast<std::uint32_t>(std::lround(p * layout.pressure));
        // A stroke adds bit 0 to the requested side buttons: 0x02 becomes 0x03.
        const std::uint8_t b = static_cast<std::uint8_t>(buttons | (hover ? 0 : 1));
        out.push_back({delay, PenReport(layout, true, b, pen.x, pen.y, raw)});
    }
    return true;
}

}  // namespace

// Separators are skipped anywhere, even between the two digits of a byte, so "1 2" is the byte
// 0x12. Empty text gives an empty vector rather than an error; ParseSession tests for that itself.
std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text) {
    std::vector<std::uint8_t> out;
    // First digit of the current byte, or -1 when no digit is waiting for its partner.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '-')
            continue;
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    // An odd number of digits leaves one without a partner, and the whole text is refused.
    if (high >= 0)
        return std::nullopt;
    return out;
}

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

std::optional<PenLayout> LoadPenLayout(const std::string& deviceFile, std::string& error) {
    QFile file(QString::fromStdString(deviceFile));
    if (!file.open(QIODevice::ReadOnly)) {
        error = deviceFile + ": cannot be read";
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A failed parse yields a null document, so this one test covers broken syntax as well as a
    // top level that is not an object.
    if (!doc.isObject()) {
        error = deviceFile + ": " + parseError.errorString().toStdString();
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    const QJsonObject caps = root.value(QLatin1String("capabilities")).toObject();
    PenLayout layout;
    // The ids may be hexadecimal strings, the sizes must be plain whole numbers. Missing
    // "capabilities" act like an empty object and fail at "width".
    if (!ReadHexNumber(root.value(QLatin1String("idVendor")), layout.idVendor) ||
        !ReadHexNumber(root.value(QLatin1String("idProduct")), layout.idProduct) ||
        !ReadCount(caps.value(QLatin1String("width")), layout.width) ||
        !ReadCount(caps.value(QLatin1String("height")), layout.height) ||
        !ReadCount(caps.value(QLatin1String("pressure")), layout.pressure)) {
        error = deviceFile + ": needs idVendor, idProduct and capabilities width, height, pressure";
        return std::nullopt;
    }
    layout.wideReport = caps.value(QLatin1String("wideReport")).toBool(false);
    // PenReport uses the report id 9 format for any vendor but kVendorB, so other vendors have to
    // be turned away here.
    if (layout.idVendor != kVendorA && layout.idVendor != kVendorB) {
        error = deviceFile + ": no known pen report format for this vendor";
        return std::nullopt;
    }
    return layout;
}

std::vector<std::uint8_t> PenReport(const PenLayout& layout, bool inRange, std::uint8_t buttons,
                                    std::uint32_t x, std::uint32_t y, std::uint32_t pressure) {
    x = std::min(x, layout.width);
    y = std::min(y, layout.height);
    pressure = std::min({pressure, layout.pressure, 0xFFFFu});
    // Keeps the button bits clear of the status bits 0x40 and 0x80 that are combined with them
    // below.
    buttons &= 0x0F;
    if (layout.idVendor == kVendorB) {
        // 1 status; 2-3 X; 4-5 Y; 6-7 pressure.
        const bool inverted = layout.idProduct == kProductInvertedRange;
        std::uint8_t status = 0x80;
        // Bit 0x40 normally marks the pen as out of range, and for the inverted product as in
        // range. Without buttons, a pen in range gives 0x80 normally and 0xC0 inverted; out of
        // range the two are swapped.
        if (inRange == inverted)
            status |= 0x40;
        if (inRange)
            status |= buttons;
        std::vector<std::uint8_t> r(8, 0);
        r[0] = 7;
        r[1] = status;
        // Capping makes a large coordinate stick at the edge. Without it PutLE would drop the high
        // bytes, and 70000 would come out as 4464.
        PutLE(r, 2, std::min(x, 0xFFFFu), 2);
        PutLE(r, 4, std::min(y, 0xFFFFu), 2);
        PutLE(r, 6, inRange ? pressure : 0, 2);
        return r;
    }
    // 2 status; narrow: 3-4 X, 5-6 Y, 7-8 pressure; wide: 3-5 X, 6-8 Y, 9-10 pressure.
    const std::uint8_t status = inRange ? static_cast<std::uint8_t>(0x80 | buttons) : 0xC0;
    // Three leading bytes, then 3 + 3 + 2 bytes in the wide form or 2 + 2 + 2 in the narrow one.
    std::vector<std::uint8_t> r(layout.wideReport ? 11 : 9, 0);
    r[0] = 9;
    r[1] = 0x41;
    r[2] = status;
    if (layout.wideReport) {
        PutLE(r, 3, std::min(x, 0xFFFFFFu), 3);
        PutLE(r, 6, std::min(y, 0xFFFFFFu), 3);
        PutLE(r, 9, inRange ? pressure : 0, 2);
    } else {
        PutLE(r, 3, std::min(x, 0xFFFFu), 2);
        PutLE(r, 5, std::min(y, 0xFFFFu), 2);
        PutLE(r, 7, inRange ? pressure : 0, 2);
    }
    return r;
}

std::optional<Session> ParseSession(const std::string& text, LayoutLookup layoutFor,
                                    std::string& error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &parseError);
    if (!doc.isObject()) {
        error = "not a JSON object: " + parseError.errorString().toStdString();
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    Session session;
    session.device = root.value(QLatin1String("device")).toString().toStdString();
    if (session.device.empty()) {
        error = "\"device\" (a device file name) is missing";
        return std::nullopt;
    }
    // Absent keys keep the default 0; only a value that is present but unreadable is an error.
    if ((root.contains(QLatin1String("locationId")) &&
         !ReadHexNumber(root.value(QLatin1String("locationId")), session.locationId)) ||
        (root.contains(QLatin1String("interface")) &&
         !ReadCount(root.value(QLatin1String("interface")), session.interfaceIndex))) {
        error = "\"locationId\" and \"interface\" must be numbers";
        return std::nullopt;
    }
    // The device is unplugged unless the session holds an explicit false.
    session.unplugAtEnd = root.value(QLatin1String("unplug")).toBool(true);
    for (const QJsonValue& v : root.value(QLatin1String("displays")).toArray()) {
        const QJsonArray d = v.toArray();
        if (d.size() != 7) {
            error = "a display is [id, x, y, width, height, modelNumber, rotation]";
            return std::nullopt;
        }
        session.displays.push_back({static_cast<std::uint32_t>(d[0].toDouble()), d[1].toInt(),
                                    d[2].toInt(), d[3].toInt(), d[4].toInt(),
                                    static_cast<std::uint32_t>(d[5].toDouble()), d[6].toDouble()});
    }
    std::optional<PenLayout> layout;
    PenState pen;
    int index = 0;
    for (const QJsonValue& v : root.value(QLatin1String("steps")).toArray()) {
        ++index;
        const QJsonObject step = v.toObject();
        const std::string where = "step " + std::to_string(index) + ": ";
        // A raw report takes precedence over the other keys of its step, and its bytes go out as
        // written, without a pass through PenReport.
        if (step.contains(QLatin1String("report"))) {
            SessionReport report;
            const auto bytes =
                ParseHex(step.value(QLatin1String("report")).toString().toStdString());
            if (!bytes || bytes->empty() ||
                (step.contains(QLatin1String("delayMs")) &&
                 !ReadCount(step.value(QLatin1String("delayMs")), report.delayMs))) {
                error = where + "\"report\" must be hex bytes and delayMs a whole number";
                return std::nullopt;
            }
            report.bytes = *bytes;
            session.reports.push_back(std::move(report));
            continue;
        }
        if (!step.contains(QLatin1String("hover")) && !step.contains(QLatin1String("stroke")) &&
            !step.contains(QLatin1String("leave"))) {
            error = where + "needs one of report, hover, stroke, leave";
            return std::nullopt;
        }
        // Looked up once, at the first generated step, so a session made of raw reports needs no
        // known report format. The lookup writes its own message, which gets no step number.
        if (!layout) {
            layout = layoutFor(session.device, error);
            if (!layout)
                return std::nullopt;
        }
        std::string stepError;
        // Expand checks its whole input before it appends to the report list. Its message goes to
        // a separate string so that the step number, counted from 1, can be put in front.
        if (!Expand(step, *layout, pen, session.reports, stepError)) {
            error = where + stepError;
            return std::nullopt;
        }
    }
    return session;
}

}  // namespace ink::tools
