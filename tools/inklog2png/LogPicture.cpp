/*
 * Turns a log of one JSON object per line into a list of pen samples, then into text or a picture.
 * ReadLog makes samples from the "hid" records and only tallies the other objects, while DrawLog
 * replays the samples in log order, so each stroke segment depends on the samples before it. The
 * names from KindName tie the two together: they are the keys under which samples are counted and
 * the ones the legend looks up.
 */
#include "LogPicture.h"

#include <algorithm>
#include <cstdio>

#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace ink::tools {

namespace {

constexpr int kTypeLeftDown = 1;
constexpr int kTypeLeftUp = 2;
constexpr int kTypeMoved = 5;
constexpr int kTypeDragged = 6;
constexpr int kTypeProximity = 24;
constexpr double kMaxInkWidth = 14.0;  // pixels at full pressure

// A missing or non-numeric value becomes 0, and fractions are cut toward zero, so 12.9 gives 12.
int Int(const QJsonValue& v) {
    return static_cast<int>(v.toDouble());
}

}  // namespace

// These strings are also keys in the log's counts, so changing one here means changing the
// matching lookup in DrawLog's legend.
const char* KindName(PenSample::Kind kind) {
    switch (kind) {
        case PenSample::Kind::ProximityIn:
            return "enter";
        case PenSample::Kind::ProximityOut:
            return "leave";
        case PenSample::Kind::Move:
            return "move";
        case PenSample::Kind::Drag:
            return "drag";
        case PenSample::Kind::Press:
            return "press";
        case PenSample::Kind::Release:
            return "release";
    }
    return "?";
}

LogContents ReadLog(std::istream& in) {
    LogContents log;
    // The last known pen point, for records that carry no usable position. It is (0, 0) until a
    // sample has been stored.
    int lastX = 0, lastY = 0;
    for (std::string text; std::getline(in, text);) {
        // Counted before any skip, so blank and unreadable lines are included and a sample's line
        // number matches its place in the input.
        ++log.lines;
        if (text.empty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
        // True for text that fails to parse and also for valid JSON that is not an object, such as
        // an array.
        if (!doc.isObject()) {
            ++log.unreadable;
            continue;
        }
        const QJsonObject ev = doc.object();
        const QString what = ev.value(QLatin1String("ev")).toString();
        if (what != QLatin1String("hid")) {
            QString name = what;
            // "cg" records are tallied by their kind, other non-hid records by their "ev" name.
            // Neither yields a sample.
            if (what == QLatin1String("cg"))
                name = ev.value(QLatin1String("kind")).toString();
            ++log.counts[name.toStdString()];
            continue;
        }
        const int type = Int(ev.value(QLatin1String("type")));
        const QJsonArray loc = ev.value(QLatin1String("loc")).toArray();
        const QJsonObject mouse = ev.value(QLatin1String("mouse")).toObject();
        const QJsonObject point = ev.value(QLatin1String("point")).toObject();
        PenSample s{PenSample::Kind::Move};
        s.line = log.lines;
        // Clamped before the cast because converting a negative or too large double to an unsigned
        // integer is undefined. A pressure of 70000 becomes 65535, and a missing one becomes 0.
        s.pressure = static_cast<std::uint32_t>(
            std::clamp(point.value(QLatin1String("pressure")).toDouble(), 0.0, 65535.0));
        // Moves and drags carry their new screen point in the movement fields (absolute);
        // the location of every post is the previous pen point.
        if (type == kTypeMoved || type == kTypeDragged) {
            s.kind = type == kTypeMoved ? PenSample::Kind::Move : PenSample::Kind::Drag;
            s.x = Int(mouse.value(QLatin1String("dx")));
            s.y = Int(mouse.value(QLatin1String("dy")));
        } else {
            // A location that does not have exactly two elements is ignored, and the press or
            // release is placed at the last known point.
            s.x = loc.size() == 2 ? Int(loc[0]) : lastX;
            s.y = loc.size() == 2 ? Int(loc[1]) : lastY;
            if (type == kTypeLeftDown) {
                s.kind = PenSample::Kind::Press;
            } else if (type == kTypeLeftUp) {
                s.kind = PenSample::Kind::Release;
            } else if (type == kTypeProximity) {
                const QJsonObject prox = ev.value(QLatin1String("prox")).toObject();
                s.kind = Int(prox.value(QLatin1String("enterProximity"))) != 0
                             ? PenSample::Kind::ProximityIn
                             : PenSample::Kind::ProximityOut;
                // A proximity post names no point of its own until the pen has been seen.
                s.x = lastX;
                s.y = lastY;
            } else {
                // Other types are counted by number, for example "hid type 7", and skipped before
                // lastX and lastY change, so they cannot shift later samples.
                ++log.counts["hid type " + std::to_string(type)];
                continue;
            }
        }
        lastX = s.x;
        lastY = s.y;
        ++log.counts[KindName(s.kind)];
        log.samples.push_back(s);
    }
    return log;
}

// One line of text per sample, with the line number and kind padded so that successive lines form
// columns.
std::string Describe(const PenSample& s) {
    char text[96];
    std::snprintf(text, sizeof text, "%5d %-8s (%d, %d)  pressure %u", s.line, KindName(s.kind),
                  s.x, s.y, s.pressure);
    return text;
}

QImage DrawLog(const LogContents& log, QSize size, const std::string& title) {
    // The screen area, then a band below it for the legend.
    const int textSize = std::max(12, size.height() / 60);
    // For a height of 1200 the text is 20 pixels and the band 80, so the image is 1280 high. For a
    // height of 600 the minimum of 12 applies and the band is 48.
    const int band = textSize * 4;
    QImage image(size.width(), size.height() + band, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(245, 245, 248));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    // Keeps strokes and marks with points outside the screen area from running into the legend
    // band.
    painter.setClipRect(QRect(QPoint(0, 0), size));

    // A faint 100-point grid, so positions can be read off the picture.
    painter.setPen(QPen(QColor(235, 235, 240), 1));
    for (int x = 0; x < size.width(); x += 100)
        painter.drawLine(x, 0, x, size.height());
    for (int y = 0; y < size.height(); y += 100)
        painter.drawLine(0, y, size.width(), y);

    // Drawing state carried from sample to sample: whether the tip is down, and the point the next
    // segment starts from, valid only while haveLast is set.
    bool tipDown = false;
    QPointF last;
    bool haveLast = false;
    const QPen hover(QColor(150, 150, 160), 1, Qt::DashLine, Qt::RoundCap);
    for (const PenSample& s : log.samples) {
        const QPointF p(s.x, s.y);
        switch (s.kind) {
            case PenSample::Kind::ProximityIn:
                // Forgetting the last point keeps a new approach from being joined by a line to
                // where the pen was before. The continue goes on with the for loop and so skips
                // the update of last at its end.
                haveLast = false;
                continue;
            case PenSample::Kind::ProximityOut:
                // The cross marks the last point drawn, not the sample's own position. If nothing
                // has been placed since the pen entered, there is no cross.
                if (haveLast) {
                    painter.setPen(QPen(QColor(200, 120, 0), 2));
                    painter.drawLine(last + QPointF(-6, -6), last + QPointF(6, 6));
                    painter.drawLine(last + QPointF(-6, 6), last + QPointF(6, -6));
                }
                tipDown = false;
                haveLast = false;
                continue;
            // A press draws only its ring, with no line leading to it. The ring's centre becomes
            // the start of the next segment.
            case PenSample::Kind::Press:
                tipDown = true;
                painter.setPen(QPen(QColor(200, 30, 30), 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(p, 7, 7);
                break;
            case PenSample::Kind::Release:
                tipDown = false;
                painter.setPen(QPen(QColor(30, 80, 200), 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(p, 4, 4);
                break;
            case PenSample::Kind::Move:
            case PenSample::Kind::Drag:
                if (haveLast) {
                    // A drag counts as ink even when no press came before it, as in a log that
                    // starts in the middle of a stroke.
                    if (tipDown || s.kind == PenSample::Kind::Drag) {
                        // The width runs linearly from 1 pixel at zero pressure to 14 at 65535,
                        // with about 7.5 at 32768. The whole segment takes the pressure of the
                        // sample it ends at.
                        const double width = 1.0 + (kMaxInkWidth - 1.0) * s.pressure / 65535.0;
                        painter.setPen(
                            QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    } else {
                        painter.setPen(hover);
                    }
                    painter.drawLine(last, p);
                }
                break;
        }
        last = p;
        haveLast = true;
    }

    // The legend lies below the clipped screen area and would not show with clipping still on.
    painter.setClipping(false);
    painter.setPen(QColor(180, 180, 190));
    painter.drawLine(0, size.height(), size.width(), size.height());
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(textSize);
    painter.setFont(font);
    // A kind that never occurred has no entry in the map, so it is reported as 0.
    const auto count = [&](const char* name) {
        const auto it = log.counts.find(name);
        return it == log.counts.end() ? 0 : it->second;
    };
    const QString legend =
        QStringLiteral(
            "%1 — %2 log lines: %3 enter, %4 leave, %5 moves, %6 drags, %7 presses, "
            "%8 releases. Ink width follows pressure; dashed = hovering; red ring = tip down, "
            "blue ring = tip up, orange cross = pen left.")
            .arg(QString::fromStdString(title))
            .arg(log.lines)
            .arg(count("enter"))
            .arg(count("leave"))
            .arg(count("move"))
            .arg(count("drag"))
            .arg(count("press"))
            .arg(count("release"));
    // Leaves half a text height free above and below: with 20-pixel text the box starts 10 pixels
    // into the 80-pixel band and is 60 high.
    painter.drawText(QRect(12, size.height() + textSize / 2, size.width() - 24, band - textSize),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, legend);
    // Ends painting explicitly, since the painter would otherwise still be active on the image at
    // the return.
    painter.end();
    return image;
}

}  // namespace ink::tools
