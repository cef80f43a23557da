#include "FunctionArtwork.h"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "inkprefs/PropertyListFile.h"

// The pictures follow the panel layout itself: the drawn tablet fills the widest stretch of
// the page that no pop-up (with its label and detail text) or dial box covers, and each
// pictured control sits on the bezel facing its pop-up, in the pop-ups' top-to-bottom order,
// with a leader line to it. Moving a pop-up in the layout file moves its picture with it.

namespace ink::prefs {

namespace {

constexpr double kPageW = kFunctionPageWidth;
constexpr double kPageH = kFunctionPageHeight;

// The layout file from the program's resources, read once (the GUI's main thread only).
CPropertyListFile& LayoutFile() {
    static CPropertyListFile file;
    static const bool loaded = [] {
        QFile resource(QStringLiteral(":/inkprefs/layout_panel.plist"));
        return resource.open(QIODevice::ReadOnly) &&
               file.LoadFromBytes(resource.readAll().toStdString());
    }();
    (void)loaded;
    return file;
}

struct PageGroup {
    const char* key;
    const char* entryFormat;
};

PageGroup GroupOf(FunctionPage page) {
    switch (page) {
        case FunctionPage::Hotkey:
            return {"HOTKEY", "HK%02d"};
        case FunctionPage::Softkey:
            return {"SOFTKEY", "SK%02d"};
        case FunctionPage::Dial:
            return {"DIAL", "D%02d"};
        case FunctionPage::Touch:
            break;
    }
    return {"TOUCH", "T%02d"};
}

// Layout frames (y-up) of one page of a model, read by the same rules as the tab's own
// reading: consecutive entry keys, width = right − left, height = bottom − top.
std::vector<QRectF> LayoutFrames(FunctionPage page, quint16 vendorId, quint16 productId) {
    CPropertyListFile& file = LayoutFile();
    std::vector<QRectF> frames;
    if (!file.IsLoaded())
        return frames;
    file.SetRootDictionaryName(vendorId, productId);
    const PlistDict device = file.DevRootDict();
    if (!device)
        return frames;
    const PageGroup g = GroupOf(page);
    const PlistDict group = file.OpenSubDictionary(g.key, device);
    const std::size_t n = file.DictionarySize(group);
    for (std::size_t i = 0; i < n; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, g.entryFormat, static_cast<int>(i));
        const PlistDict entry = file.OpenSubDictionary(key, group);
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        if (entry) {
            file.GetIntValue(entry, "left", left);
            file.GetIntValue(entry, "top", top);
            file.GetIntValue(entry, "right", right);
            file.GetIntValue(entry, "bottom", bottom);
        }
        frames.emplace_back(left, top, right - left, bottom - top);
    }
    return frames;
}

// One pictured control: the page area its pop-ups take and where its leader line ends.
struct Control {
    QRectF occupied;  // Qt page coordinates
    double anchorY = 0;
    double nearLeft = 0;   // x of the end of a line coming from the left
    double nearRight = 0;  // x of the end of a line coming from the right
    bool left = true;      // the control's pop-ups lie left of the tablet
    QRectF dialFace;       // dials: the enlarged dial drawn in its box above the pop-ups
};

std::vector<Control> Controls(FunctionPage page, const std::vector<QRectF>& frames) {
    std::vector<Control> out;
    if (page == FunctionPage::Dial) {
        // One box per dial from its first and fourth frame; a trailing partial dial is not
        // shown on the page, so it is not pictured either.
        for (std::size_t i = 0; i + 3 < frames.size(); i += 4) {
            const QRectF& a = frames[i];
            const QRectF& d = frames[i + 3];
            const QRectF box =
                PageRectFromLayout(a.x() - 50, d.y(), a.width() + 150, a.y() - d.y() + 140);
            // The box has its title at the top and 118 free points above its first pop-up.
            const QRectF first = PageRectFromLayout(a.x(), a.y(), a.width(), a.height());
            const double room = first.top() - 8 - (box.top() + 20);
            const double size = std::max(0.0, std::min(room, 84.0));
            Control c;
            c.occupied = box;
            c.dialFace = QRectF(first.center().x() - size / 2,
                                first.top() - 8 - size - (room - size) / 2, size, size);
            c.anchorY = c.dialFace.center().y();
            c.nearLeft = c.dialFace.left() - 3;
            c.nearRight = c.dialFace.right() + 3;
            out.push_back(c);
        }
        return out;
    }
    const double labelOffset = page == FunctionPage::Touch ? 50 : 30;
    const double labelWidth = page == FunctionPage::Touch ? 40 : 30;
    for (const QRectF& f : frames) {
        const QRectF popup = PageRectFromLayout(f.x(), f.y(), f.width(), f.height());
        const QRectF label =
            PageRectFromLayout(f.x() - labelOffset, f.y() - 5, labelWidth, f.height());
        const QRectF detail =
            PageRectFromLayout(f.x() + 10, f.y() - f.height(), f.width(), f.height());
        Control c;
        c.occupied = popup.united(label).united(detail);
        c.anchorY = popup.center().y();
        c.nearLeft = label.left() - 3;
        c.nearRight = popup.right() + 3;
        out.push_back(c);
    }
    return out;
}

// The widest stretch of [0, page width] that no control covers.
std::pair<double, double> FreeStretch(const std::vector<Control>& controls) {
    std::vector<std::pair<double, double>> spans;
    for (const Control& c : controls)
        spans.emplace_back(c.occupied.left(), c.occupied.right());
    std::sort(spans.begin(), spans.end());
    std::pair<double, double> best{0, 0};
    double from = 0;
    for (const auto& s : spans) {
        if (s.first - from > best.second - best.first)
            best = {from, s.first};
        from = std::max(from, s.second);
    }
    if (kPageW - from > best.second - best.first)
        best = {from, kPageW};
    return best;
}

bool IsPenDisplay(quint16 vendorId, quint16 productId) {
    return vendorId == 0x5543 || (vendorId == 0x3D5B && productId >= 0x1001);
}

const QColor kBody(52, 53, 58);
const QColor kBodyEdge(30, 30, 34);
const QColor kControl(205, 208, 214);
const QColor kControlEdge(120, 124, 132);
const QColor kLeader(96, 100, 110);

// From a pictured control straight out to the body's edge (so it crosses no other control),
// then to its pop-up.
void DrawLeader(QPainter& g, QPointF from, double bodyEdge, QPointF to) {
    g.setPen(QPen(kLeader, 1));
    g.setBrush(Qt::NoBrush);
    const QPointF edge(bodyEdge, from.y());
    g.drawPolyline(std::vector<QPointF>{from, edge, to}.data(), 3);
    g.setPen(Qt::NoPen);
    g.setBrush(kLeader);
    g.drawEllipse(from, 2, 2);
    g.drawEllipse(to, 2, 2);
}

// A dial: a ring with a grip mark, turned by the finger around its centre button.
void DrawDial(QPainter& g, const QRectF& r) {
    const double w = std::max(1.5, r.width() * 0.07);
    QRadialGradient face(r.center(), r.width() / 2);
    face.setColorAt(0.6, kControl);
    face.setColorAt(1, kControl.darker(118));
    g.setPen(QPen(kControlEdge, 1));
    g.setBrush(face);
    g.drawEllipse(r);
    g.setBrush(kBody);
    g.drawEllipse(r.center(), r.width() * 0.26, r.height() * 0.26);
    g.setPen(QPen(kControlEdge.darker(130), w, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.08),
               QPointF(r.center().x(), r.top() + r.height() * 0.2));
}

}  // namespace

QPixmap FunctionPagePicture(FunctionPage page, quint16 vendorId, quint16 productId) {
    std::vector<Control> controls = Controls(page, LayoutFrames(page, vendorId, productId));
    if (controls.empty())
        return {};

    // The tablet: in the free stretch, clear of the pop-ups.
    auto [freeFrom, freeTo] = FreeStretch(controls);
    const bool anyLeft = freeFrom > 0;
    const bool anyRight = freeTo < kPageW;
    for (Control& c : controls)
        c.left = c.occupied.center().x() < (freeFrom + freeTo) / 2;
    // Room for the leader lines beside pop-ups; dial lines end in their boxes.
    const double clear = page == FunctionPage::Dial ? 10 : 18;
    freeFrom += anyLeft ? clear : 12;
    freeTo -= anyRight ? clear : 12;
    const bool display = IsPenDisplay(vendorId, productId);
    const double aspect = display ? 1.62 : 1.55;
    const double bodyW = std::max(40.0, std::min(freeTo - freeFrom, (kPageH - 40) * aspect));
    const double bodyH = bodyW / aspect;
    const QRectF body((freeFrom + freeTo - bodyW) / 2, (kPageH - bodyH) / 2, bodyW, bodyH);

    // Bezels: wide on a side that carries controls.
    const double wide = std::max(20.0, bodyW * 0.15);
    const double bezelL = anyLeft ? wide : bodyW * 0.05;
    const double bezelR = anyRight ? wide : bodyW * 0.05;
    const double bezelV = bodyH * 0.08;
    const QRectF surface = body.adjusted(bezelL, bezelV, -bezelR, -bezelV);

    QPixmap picture(kFunctionPageWidth, kFunctionPageHeight);
    picture.fill(Qt::transparent);
    QPainter g(&picture);
    g.setRenderHint(QPainter::Antialiasing);

    // Body, and the pen area: a screen on a pen display, the active area on a tablet.
    QLinearGradient shell(body.topLeft(), body.bottomLeft());
    shell.setColorAt(0, kBody.lighter(115));
    shell.setColorAt(1, kBody);
    g.setPen(QPen(kBodyEdge, 1.5));
    g.setBrush(shell);
    const double radius = std::min(bodyW, bodyH) * 0.07;
    g.drawRoundedRect(body, radius, radius);
    if (display) {
        QLinearGradient screen(surface.topLeft(), surface.bottomRight());
        screen.setColorAt(0, QColor(70, 100, 140));
        screen.setColorAt(1, QColor(28, 40, 66));
        g.setPen(QPen(QColor(18, 18, 20), 1));
        g.setBrush(screen);
        g.drawRect(surface);
    } else {
        g.setPen(QPen(QColor(90, 92, 100), 1));
        g.setBrush(QColor(62, 64, 70));
        g.drawRect(surface);
        // Corner marks of the active area.
        g.setPen(QPen(QColor(150, 152, 160), 1));
        const double m = std::min(surface.width(), surface.height()) * 0.08;
        for (const QPointF& p :
             {surface.topLeft(), surface.topRight(), surface.bottomLeft(), surface.bottomRight()}) {
            const double dx = p.x() < surface.center().x() ? m : -m;
            const double dy = p.y() < surface.center().y() ? m : -m;
            const QPointF q = p + QPointF(dx * 0.4, dy * 0.4);
            g.drawLine(q, q + QPointF(dx, 0));
            g.drawLine(q, q + QPointF(0, dy));
        }
    }

    // The pictured controls, per side in their pop-ups' top-to-bottom order.
    for (const bool leftSide : {true, false}) {
        std::vector<const Control*> side;
        for (const Control& c : controls)
            if (c.left == leftSide)
                side.push_back(&c);
        if (side.empty())
            continue;
        std::stable_sort(side.begin(), side.end(), [](const Control* a, const Control* b) {
            return a->anchorY < b->anchorY;
        });
        const double bezel = leftSide ? bezelL : bezelR;
        const double cx = leftSide ? body.left() + bezel / 2 : body.right() - bezel / 2;
        const double edge = leftSide ? body.left() : body.right();
        const auto n = static_cast<double>(side.size());
        auto target = [leftSide](const Control* c) {
            return QPointF(leftSide ? c->nearRight : c->nearLeft, c->anchorY);
        };
        auto outer = [leftSide](const QRectF& r) {
            return QPointF(leftSide ? r.left() : r.right(), r.center().y());
        };

        if (page == FunctionPage::Dial) {
            // Rings in the upper part of the bezel, one below the other, each led to the
            // enlarged dial in its box.
            const double d = std::min(bezel * 0.72, 34.0);
            const double pitch = std::min(d * 1.6, (bodyH * 0.8) / n);
            for (std::size_t i = 0; i < side.size(); ++i) {
                const QRectF ring(cx - d / 2, body.top() + bodyH * 0.2 + pitch * double(i), d, d);
                DrawDial(g, ring);
                DrawLeader(g, outer(ring), edge, target(side[i]));
                if (!side[i]->dialFace.isEmpty())
                    DrawDial(g, side[i]->dialFace);
            }
            continue;
        }

        g.setPen(QPen(kControlEdge, 1));
        g.setBrush(kControl);
        if (page == FunctionPage::Touch) {
            // One pad; each gesture's line leaves from its own point of the pad's outer edge.
            const double w = bezel * 0.62;
            const double h = std::min(bodyH * 0.5, 18.0 * n + 12);
            const QRectF pad(cx - w / 2, body.top() + bodyH * 0.12, w, h);
            g.drawRoundedRect(pad, 4, 4);
            for (std::size_t i = 0; i < side.size(); ++i) {
                const double y = pad.top() + h * (double(i) + 0.5) / n;
                DrawLeader(g, QPointF(outer(pad).x(), y), edge, target(side[i]));
            }
            continue;
        }

        // Keys stacked in the middle of the bezel, as far apart as their pop-ups where the
        // body allows; soft keys as one narrow strip.
        const bool soft = page == FunctionPage::Softkey;
        const double spread = n > 1 ? (side.back()->anchorY - side.front()->anchorY) / (n - 1) : 26;
        const double pitch = std::min({spread, 30.0, (bodyH * 0.84) / n});
        const double kh = std::min(soft ? pitch * 0.62 : pitch * 0.72, 18.0);
        const double kw = soft ? bezel * 0.34 : bezel * 0.56;
        const double top = body.center().y() - pitch * n / 2;
        if (soft) {
            g.setBrush(QColor(38, 39, 44));
            g.drawRoundedRect(QRectF(cx - kw / 2 - 3, top + (pitch - kh) / 2 - 3, kw + 6,
                                     pitch * (n - 1) + kh + 6),
                              3, 3);
        }
        for (std::size_t i = 0; i < side.size(); ++i) {
            const QRectF key(cx - kw / 2, top + pitch * double(i) + (pitch - kh) / 2, kw, kh);
            g.setPen(QPen(kControlEdge, 1));
            g.setBrush(kControl);
            g.drawRoundedRect(key, 2.5, 2.5);
            DrawLeader(g, outer(key), edge, target(side[i]));
        }
    }
    return picture;
}

}  // namespace ink::prefs
