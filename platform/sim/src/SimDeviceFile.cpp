// Device description files (format in docs/device-files.md).
#include <sys/stat.h>
#include <algorithm>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <cstdlib>

#include "platform/common/IniConfig.h"
#include "platform/sim/HexDigit.h"
#include "platform/sim/SimWorld.h"

namespace ink::platform::sim {

// Takes both letter cases: 'b' and 'B' both give 11. Any other character gives -1, so callers must
// test the sign before they combine digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

// Descriptor payloads are at most 253 bytes: bLength is one byte and counts the two
// header bytes.
constexpr std::size_t kMaxDescriptorPayload = 253;

// "0x3D5B" (or "3D5B") as a number of at most `maxDigits` hex digits.
bool ParseHexNumber(const QJsonValue& value, int maxDigits, std::uint32_t& out) {
    // A missing key reaches this as an undefined value, which is not a string, so an absent field
    // and a field of the wrong type fail the same way.
    if (!value.isString())
        return false;
    std::string text = value.toString().toStdString();
    // The prefix goes only when something follows it. A bare "0x" keeps its two characters and
    // then fails at the 'x' below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text = text.substr(2);
    }
    // The digit limit is checked after the prefix is cut, so "0x3D5B" counts as four digits.
    // Callers pass at most 8, which keeps the shifts below within 32 bits.
    if (text.empty() || text.size() > static_cast<std::size_t>(maxDigits))
        return false;
    std::uint32_t v = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        // Each digit moves the earlier ones up four bits: "3D5B" goes 0x3, 0x3D, 0x3D5, 0x3D5B,
        // which is 15707.
        v = (v << 4) | static_cast<std::uint32_t>(digit);
    }
    // `out` is written only here, so a failed parse leaves the caller's number as it was.
    out = v;
    return true;
}

// Turns pairs of hex digits into bytes, so "0903" gives 9 and 3. No prefix or separator is
// accepted, and an empty string is valid and gives no bytes. After a bad digit `out` holds the
// bytes read so far, so use it only when the result is true.
bool ParseHexBytes(const QJsonValue& value, std::vector<std::uint8_t>& out) {
    if (!value.isString())
        return false;
    const std::string text = value.toString().toStdString();
    // An even length also guarantees that text[i + 1] exists in the loop.
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

// A whole JSON number within [low, high].
bool ParseInteger(const QJsonValue& value, std::int64_t low, std::int64_t high, std::int64_t& out) {
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // The range is tested before the cast because converting a double outside the target's range
    // is undefined. The negated form also turns away NaN, for which both comparisons are false.
    if (!(d >= static_cast<double>(low) && d <= static_cast<double>(high)))
        return false;
    const auto v = static_cast<std::int64_t>(d);
    // The cast drops any fraction, so converting back exposes it: 3.5 becomes 3, and 3.0 differs
    // from 3.5.
    if (static_cast<double>(v) != d)
        return false;
    out = v;
    return true;
}

// Appends one SimInterface per array element and stops at the first fault, with its position in
// `error`. Entries before the fault stay in `out`, so the caller has to drop the whole result on
// false.
bool ParseInterfaces(const QJsonValue& value, std::vector<SimInterface>& out, std::string& error) {
    if (!value.isArray() || value.toArray().isEmpty()) {
        error = "\"interfaces\" must be a non-empty array";
        return false;
    }
    const QJsonArray list = value.toArray();
    for (qsizetype n = 0; n < list.size(); ++n) {
        const std::string where = "interfaces[" + std::to_string(n) + "]";
        if (!list[n].isObject()) {
            error = where + " must be an object";
            return false;
        }
        const QJsonObject o = list[n].toObject();
        SimInterface i;
        if (!o.value("product").isString()) {
            error = where + ": \"product\" must be a string";
            return false;
        }
        i.product = o.value("product").toString().toStdString();
        // "hasElements" is optional and keeps the struct's default when absent. Once present it
        // must be a real boolean.
        if (o.contains("hasElements")) {
            if (!o.value("hasElements").isBool()) {
                error = where + ": \"hasElements\" must be true or false";
                return false;
            }
            i.hasElements = o.value("hasElements").toBool();
        }
        // "reportIds" is required, but the array may be empty, which leaves the interface without
        // elements.
        if (!o.value("reportIds").isArray()) {
            error = where + ": \"reportIds\" must be an array";
            return false;
        }
        const QJsonArray ids = o.value("reportIds").toArray();
        for (qsizetype k = 0; k < ids.size(); ++k) {
            std::int64_t id = 0;
            // The cookie follows from the position in the array, not from the id: [16, 18] gives
            // the pairs {16, 1} and {18, 2}. A repeated id is kept and gets a cookie of its own.
            if (!ParseInteger(ids[k], 0, 255, id)) {
                error = where + ": report ids are whole numbers 0 to 255";
                return false;
            }
            // Element cookies count from 1 in report id order.
            i.elements.push_back(
                {static_cast<std::int32_t>(id), static_cast<std::uint32_t>(k + 1)});
        }
        out.push_back(std::move(i));
    }
    return true;
}

// Builds the full raw descriptor for each entry, keyed by its index, so that SimUsbDevice can copy
// the bytes out unchanged. The object itself is required but may be empty.
bool ParseDescriptors(const QJsonValue& value,
                      std::map<std::uint8_t, std::vector<std::uint8_t>>& out, std::string& error) {
    if (!value.isObject()) {
        error = "\"stringDescriptors\" must be an object";
        return false;
    }
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const std::string key = it.key().toStdString();
        // Three characters at most keep the sum below at 999 or less for digit keys, so the range
        // test after the loop cannot be fooled by overflow.
        bool ok = !key.empty() && key.size() <= 3;
        unsigned index = 0;
        for (char c : key) {
            // Once false, `ok` stays false. The index computed from a non-digit is meaningless but
            // is never used, because `ok` is tested first.
            ok = ok && c >= '0' && c <= '9';
            index = index * 10 + static_cast<unsigned>(c - '0');
        }
        if (!ok || index > 255) {
            error = "string descriptor index \"" + key + "\" is not a number 0 to 255";
            return false;
        }
        std::vector<std::uint8_t> payload;
        if (!ParseHexBytes(it.value(), payload) || payload.size() > kMaxDescriptorPayload) {
            error = "string descriptor " + key + " is not a hex string of at most 253 bytes";
            return false;
        }
        // Raw descriptor: bLength, bDescriptorType 3, then the payload.
        std::vector<std::uint8_t> raw(payload.size() + 2);
        // The length byte counts itself and the type byte. The payload "48006900" is 4 bytes and
        // becomes 06 03 48 00 69 00. The 253 byte limit keeps this sum at 255 or less, so the cast
        // loses nothing.
        raw[0] = static_cast<std::uint8_t>(payload.size() + 2);
        raw[1] = 3;
        std::copy(payload.begin(), payload.end(), raw.begin() + 2);
        out[static_cast<std::uint8_t>(index)] = std::move(raw);
    }
    return true;
}

// Needs "wideReport" and every number in the table below. `out` may be partly filled on failure,
// which is why the caller parses into a local object first.
bool ParseCapabilities(const QJsonValue& value, SimCapabilities& out, std::string& error) {
    if (!value.isObject()) {
        error = "\"capabilities\" must be an object";
        return false;
    }
    const QJsonObject o = value.toObject();
    if (!o.value("wideReport").isBool()) {
        error = "capabilities: \"wideReport\" must be true or false";
        return false;
    }
    out.wideReport = o.value("wideReport").toBool();
    // Pairs each JSON key with the member it fills, so a new numeric capability needs one more row
    // here and no further code.
    const std::pair<const char*, std::int64_t*> fields[] = {
        {"width", &out.width},
        {"height", &out.height},
        {"pressure", &out.pressure},
        {"lineScanSpeed", &out.lineScanSpeed},
        {"penButtons", &out.penButtons},
        {"hotKeys", &out.hotKeys},
        {"softKeys", &out.softKeys},
        {"dials", &out.dials},
        {"touchGestures", &out.touchGestures},
        {"firmware", &out.firmware},
    };
    for (const auto& [name, field] : fields) {
        // An absent key is not a number, so it fails here as well. Values above 0xFFFFFFFF are
        // refused with the same message.
        if (!ParseInteger(o.value(name), 0, 0xFFFFFFFFLL, *field)) {
            error = std::string("capabilities: \"") + name + "\" must be a whole number >= 0";
            return false;
        }
    }
    return true;
}

// True only for a regular file. stat follows symbolic links, so a link to a file counts, while a
// directory or a missing path does not.
bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// Reads the whole file and checks the fields in a fixed order. The first fault is kept in
// `problem`, each later step is skipped once it is set, and a non-empty `problem` at the end
// discards the device. `error` is written only on failure and starts with the path.
std::optional<SimDeviceDescription> LoadDeviceFile(const std::string& path, std::string& error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = path + ": not JSON (" + parseError.errorString().toStdString() + " at offset " +
                std::to_string(parseError.offset) + ")";
        return std::nullopt;
    }
    if (!document.isObject()) {
        error = path + ": the top level must be an object";
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    SimDeviceDescription device;
    std::string problem;
    std::uint32_t number = 0;

    if (!root.value("name").isString()) {
        problem = "\"name\" must be a string";
    } else {
        device.name = root.value("name").toString().toStdString();
    }
    if (problem.empty()) {
        if (!ParseHexNumber(root.value("idVendor"), 4, number)) {
            problem = "\"idVendor\" must be a hex string such as \"0x3D5B\"";
        }
        // After a failed parse this stores a stale number, which does no harm because `problem` is
        // set and the device is never returned.
        device.idVendor = static_cast<std::int32_t>(number);
    }
    if (problem.empty()) {
        if (!ParseHexNumber(root.value("idProduct"), 4, number)) {
            problem = "\"idProduct\" must be a hex string such as \"0x0001\"";
        }
        device.idProduct = static_cast<std::int32_t>(number);
    }
    if (problem.empty()) {
        if (!ParseHexNumber(root.value("locationId"), 8, number)) {
            problem = "\"locationId\" must be a hex string such as \"0x14100000\"";
        }
        device.locationId = number;
    }
    // "kind" may be left out, and the struct's default then stands. A value that is not a string
    // converts to an empty one and is refused below.
    if (problem.empty() && root.contains("kind")) {
        const std::string kind = root.value("kind").toString().toStdString();
        if (kind != "tablet" && kind != "pen-display") {
            problem = "\"kind\" must be \"tablet\" or \"pen-display\"";
        }
        device.kind = kind;
    }
    if (problem.empty())
        ParseInterfaces(root.value("interfaces"), device.interfaces, problem);
    if (problem.empty()) {
        // Unlike "kind" and "capabilities", this key is not guarded by contains(), so a file
        // without it is rejected.
        ParseDescriptors(root.value("stringDescriptors"), device.stringDescriptors, problem);
    }
    if (problem.empty() && root.contains("capabilities")) {
        SimCapabilities capabilities;
        if (ParseCapabilities(root.value("capabilities"), capabilities, problem)) {
            device.capabilities = capabilities;
        }
    }
    if (!problem.empty()) {
        error = path + ": " + problem;
        return std::nullopt;
    }
    return device;
}

// Turns a bare name into a path by trying each folder in turn, first with the exact name and then
// with ".json" added. For "pad" it tries <dir>/pad and <dir>/pad.json before moving to the next
// folder.
std::string ResolveDeviceFile(const std::string& nameOrPath) {
    // Anything with a slash is taken as a path and returned without a check or a search.
    if (nameOrPath.find('/') != std::string::npos)
        return nameOrPath;
    std::vector<std::string> folders;
    // The environment folder goes in first, so its files hide those of the same name in the
    // support folder. An empty variable counts as unset.
    if (const char* dir = std::getenv("INK_DEVICE_DIR"); dir != nullptr && *dir != '\0') {
        folders.push_back(dir);
    }
    folders.push_back(common::InkRoot() + "/" + INK_SUPPORT_DIR + "/data/devices");
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + nameOrPath;
        if (IsFile(candidate))
            return candidate;
        if (IsFile(candidate + ".json"))
            return candidate + ".json";
    }
    // Nothing matched, so the path in the first folder is returned for LoadDeviceFile to report.
    // The list always holds at least the support folder, so front() is valid.
    return folders.front() + "/" + nameOrPath;
}

}  // namespace ink::platform::sim
