/*
 * Turns recorded events, overlay states and opened paths into single-line JSON objects for the
 * simulator log. EventJson picks the layout by the record's kind and hands input events to
 * HidJson, which reads the raw event bytes according to the event type. The text is joined by
 * hand, so key order is fixed and a record always gives the same line. No line break is added
 * here; SimLog::WriteLine does that.
 */
#include "SimJson.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ink::platform::sim {

namespace {

// Int and UInt widen their argument first, so a field of any integer width prints as a number.
std::string Int(long long value) {
    return std::to_string(value);
}
std::string UInt(unsigned long long value) {
    return std::to_string(value);
}
std::string Bool(bool value) {
    return value ? "true" : "false";
}
// Screen coordinates travel as integers.
std::string Round(double value) {
    // JSON has no token for NaN or infinity, and llround has no defined result for them, so both
    // become 0.
    if (!std::isfinite(value))
        return "0";
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return Int(std::llround(value));
}

std::string PointJson(const TabletPointData& p) {
    return "{\"x\":" + Int(p.x) + ",\"y\":" + Int(p.y) + ",\"z\":" + Int(p.z) +
           ",\"buttons\":" + UInt(p.buttons) + ",\"pressure\":" + UInt(p.pressure) +
           ",\"tiltX\":" + Int(p.tilt.x) + ",\"tiltY\":" + Int(p.tilt.y) +
           ",\"rotation\":" + UInt(p.rotation) +
           ",\"tangentialPressure\":" + Int(p.tangentialPressure) +
           ",\"deviceID\":" + UInt(p.deviceID) + "}";
}

std::string ProximityJson(const TabletProximityData& p) {
    return "{\"vendorID\":" + UInt(p.vendorID) + ",\"tabletID\":" + UInt(p.tabletID) +
           ",\"pointerID\":" + UInt(p.pointerID) + ",\"deviceID\":" + UInt(p.deviceID) +
           ",\"systemTabletID\":" + UInt(p.systemTabletID) +
           ",\"vendorPointerType\":" + UInt(p.vendorPointerType) +
           ",\"pointerSerialNumber\":" + UInt(p.pointerSerialNumber) +
           ",\"uniqueID\":" + UInt(p.uniqueID) + ",\"capabilityMask\":" + UInt(p.capabilityMask) +
           ",\"pointerType\":" + UInt(p.pointerType) +
           ",\"enterProximity\":" + UInt(p.enterProximity) + "}";
}

template <typename Record>
Record Read(const EventData& data) {
    // The bytes are copied into a real object instead of being read through a cast pointer, which
    // avoids alignment and aliasing trouble. Record must be trivially copyable and no larger than
    // the byte buffer.
    Record record;
    std::memcpy(&record, data.bytes, sizeof(Record));
    return record;
}

// The type, location, flags and options come first for every event. The type then decides which
// record the data bytes hold, so a case must name the same structure that the sender stored.
std::string HidJson(const RecordedEvent& e) {
    std::string line = "{\"ev\":\"hid\",\"type\":" + UInt(e.type) + ",\"loc\":[" +
                       Int(e.location.x) + "," + Int(e.location.y) +
                       "],\"flags\":" + UInt(e.flags) + ",\"options\":" + UInt(e.options);
    switch (e.type) {
        // A move and a left drag share one record, whose tablet point is written as a separate
        // "point" object.
        case kEventMouseMoved:
        case kEventLeftMouseDragged: {
            const auto move = Read<MouseMoveEventData>(e.data);
            line += ",\"mouse\":{\"dx\":" + Int(move.dx) + ",\"dy\":" + Int(move.dy) +
                    ",\"subtype\":" + UInt(move.subType) +
                    "},\"point\":" + PointJson(move.tablet.point);
            break;
        }
        case kEventLeftMouseDown:
        case kEventLeftMouseUp:
        case kEventRightMouseDown:
        case kEventRightMouseUp:
        case kEventOtherMouseDown:
        case kEventOtherMouseUp: {
            const auto button = Read<MouseEventData>(e.data);
            line += ",\"button\":{\"pressure\":" + UInt(button.pressure) +
                    ",\"subtype\":" + UInt(button.subType) +
                    ",\"buttonNumber\":" + UInt(button.buttonNumber) +
                    ",\"clickState\":" + Int(button.click) +
                    ",\"eventNum\":" + Int(button.eventNum) +
                    "},\"point\":" + PointJson(button.tablet.point);
            break;
        }
        case kEventTabletProximity:
            line += ",\"prox\":" + ProximityJson(Read<TabletProximityData>(e.data));
            break;
        // Other types have no known layout here, so their line ends after the common fields.
        default:
            break;
    }
    return line + "}";
}

}  // namespace

// Each kind has its own set of valid members in RecordedEvent, and only those are read. A key
// press of code 12 gives {"ev":"key","key":12,"down":true}.
std::string EventJson(const RecordedEvent& e) {
    switch (e.kind) {
        case RecordedEvent::Kind::Hid:
            return HidJson(e);
        case RecordedEvent::Kind::ProximityCompanion:
            // The location comes from the companion's own doubles, not from e.location, which the
            // event sink has already clamped to 16 bits.
            return "{\"ev\":\"cg\",\"kind\":\"proximityMove\",\"loc\":[" + Round(e.companion.x) +
                   "," + Round(e.companion.y) + "],\"flags\":" + UInt(e.companion.flags) +
                   ",\"subtype\":" + UInt(e.companion.subtype) +
                   ",\"prox\":" + ProximityJson(e.companion.proximity) + "}";
        case RecordedEvent::Kind::Scroll:
            return "{\"ev\":\"scroll\",\"lines\":" + Int(e.lines) + "}";
        case RecordedEvent::Kind::Key:
            return "{\"ev\":\"key\",\"key\":" + UInt(e.key) + ",\"down\":" + Bool(e.down) + "}";
    }
    // Reached only if `kind` holds a value outside the enumerators above. The result is still
    // valid JSON.
    return "{}";
}

// Writes the complete state of the window, not just what changed, so each line can be read without
// the earlier ones. No quotes are written around the JsonString results, so that function has to
// supply them.
std::string OverlayJson(const RecordedOverlay& o) {
    return "{\"ev\":\"overlay\",\"window\":" + JsonString(o.window) +
           ",\"visible\":" + Bool(o.visible) + ",\"text\":" + JsonString(o.text) + ",\"frame\":[" +
           Round(o.frame.x) + "," + Round(o.frame.y) + "," + Round(o.frame.width) + "," +
           Round(o.frame.height) + "]}";
}

std::string OpenJson(const std::string& path) {
    return "{\"ev\":\"open\",\"path\":" + JsonString(path) + "}";
}

}  // namespace ink::platform::sim
