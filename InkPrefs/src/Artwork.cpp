/*
 * Paints the program's pictures at run time instead of loading image files. Picture picks a
 * drawing routine by the file name asked for, and each call draws a new pixmap.
 * SimulatedScreenshot stands apart and makes a labelled, coloured image in place of a real screen
 * picture. Sizes and colours are fixed in the routines, apart from the screenshot's size.
 */
#include "Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ink::prefs {

namespace {

QPixmap Label(bool active) {
    QPixmap p(110, 30);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 30);
    fill.setColorAt(0, active ? QColor(70, 120, 200) : QColor(235, 235, 235));
    fill.setColorAt(1, active ? QColor(30, 70, 150) : QColor(200, 200, 200));
    g.setBrush(fill);
    g.setPen(QPen(QColor(120, 120, 120), 1));
    // The half-pixel offset centres the 1-wide outline on pixels, so its straight edges stay sharp
    // and just fit into 110 x 30.
    g.drawRoundedRect(QRectF(0.5, 0.5, 109, 29), 6, 6);
    return p;
}

// A pen lying diagonally: barrel, grip, tip, and one or two side buttons.
QPixmap Pen(int style, bool pressure) {
    QPixmap p(160, 160);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // The pen is drawn along the x axis around the origin, then turned so that the tip points to
    // the upper right: (62, 0) ends near (124, 36). The move must come before the turn, or the
    // offset itself would be rotated.
    g.translate(80, 80);
    g.rotate(-45);
    const QColor body = style == 0   ? QColor(50, 50, 55)
                        : style == 1 ? QColor(40, 70, 120)
                                     : QColor(110, 110, 115);
    g.setPen(Qt::NoPen);
    g.setBrush(body);
    g.drawRoundedRect(QRectF(-60, -8, 100, 16), 7, 7);
    g.setBrush(QColor(25, 25, 25));
    // Reaches from 20 to 42, over the barrel's end at 40 and up to the base of the tip, so no gap
    // shows.
    g.drawRect(QRectF(20, -8.5, 22, 17));
    QPainterPath tip;
    tip.moveTo(42, -8);
    tip.lineTo(62, 0);
    tip.lineTo(42, 8);
    tip.closeSubpath();
    g.setBrush(QColor(170, 170, 170));
    g.drawPath(tip);
    g.setBrush(QColor(200, 200, 205));
    g.drawRoundedRect(QRectF(0, -10, 7, 4), 2, 2);
    // Style 2 has one side button, the others two.
    if (style != 2)
        g.drawRoundedRect(QRectF(-12, -10, 7, 4), 2, 2);
    if (pressure) {
        g.setPen(QPen(QColor(220, 60, 40), 2));
        g.setBrush(Qt::NoBrush);
        // Three arcs with radii 6, 12 and 18 around the tip at (62, 0). drawArc counts in
        // sixteenths of a degree, so they run from -60 to 60 degrees, opening ahead of the tip.
        for (int r = 6; r <= 18; r += 6)
            g.drawArc(QRectF(62 - r, -r, 2 * r, 2 * r), -60 * 16, 120 * 16);
    }
    return p;
}

// The grid behind the curve editor: output up, input right.
QPixmap PressureBackground() {
    QPixmap p(200, 200);
    p.fill(QColor(250, 250, 250));
    QPainter g(&p);
    g.setPen(QPen(QColor(215, 215, 215), 1));
    // Lines every 25 pixels divide the 200 x 200 picture into 8 x 8 cells.
    for (int i = 0; i <= 200; i += 25) {
        g.drawLine(i, 0, i, 200);
        g.drawLine(0, i, 200, i);
    }
    g.setPen(QPen(QColor(160, 160, 160), 1, Qt::DashLine));
    // The dashed diagonal from bottom left to top right marks output equal to input.
    g.drawLine(0, 200, 200, 0);
    return p;
}

// The pop-up's drop-down arrow, 12 x 12.
QPixmap DropDownArrow() {
    QPixmap p(12, 12);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(70, 70, 70));
    QPainterPath arrow;
    arrow.moveTo(2, 4);
    arrow.lineTo(10, 4);
    arrow.lineTo(6, 9);
    arrow.closeSubpath();
    g.drawPath(arrow);
    return p;
}

// The application icon of the Function tab's strip and chooser, 40 x 30: a window with a
// title bar.
QPixmap ApplicationIcon() {
    QPixmap p(40, 30);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(90, 100, 120), 1));
    g.setBrush(QColor(235, 240, 250));
    g.drawRoundedRect(QRectF(6.5, 2.5, 27, 25), 3, 3);
    g.setBrush(QColor(70, 120, 200));
    g.drawRect(QRectF(6.5, 2.5, 27, 6));
    g.setPen(QPen(QColor(150, 160, 180), 1));
    // Three text lines at y = 13, 18 and 23, below the title bar, which ends at 8.5.
    for (int y = 13; y <= 23; y += 5)
        g.drawLine(11, y, 29, y);
    return p;
}

}  // namespace

// Whole names are compared first, then prefixes, all case-sensitive. "pen02_pressure.png" gives
// style 1 with the arcs, and a "label_" name ending in "_ac.png" gives the active label. An
// unknown name gives a null pixmap, which callers can test with isNull.
QPixmap Picture(const QString& name) {
    if (name == QLatin1String("combox_down.png"))
        return DropDownArrow();
    if (name == QLatin1String("AllApp.ico"))
        return ApplicationIcon();
    if (name.startsWith(QLatin1String("label_")))
        return Label(name.endsWith(QLatin1String("_ac.png")));
    if (name == QLatin1String("pic_pressure.png"))
        return PressureBackground();
    const bool pressure = name.contains(QLatin1String("_pressure"));
    if (name.startsWith(QLatin1String("pen01")))
        return Pen(0, pressure);
    if (name.startsWith(QLatin1String("pen02")))
        return Pen(1, pressure);
    if (name.startsWith(QLatin1String("pen_monitor")))
        return Pen(2, pressure);
    return {};
}

QImage SimulatedScreenshot(int width, int height, quint32 modelNumber, int index) {
    // At least 1 x 1, because a painter cannot work on the null image that a zero size would give.
    QImage image(qMax(width, 1), qMax(height, 1), QImage::Format_RGB32);
    static const QColor colours[] = {QColor(40, 90, 150), QColor(60, 130, 80), QColor(140, 80, 40),
                                     QColor(110, 60, 130)};
    // Four colours in turn, so index 4 looks like index 0. The index must not be negative, as the
    // remainder would then point before the array.
    image.fill(colours[index % 4]);
    QPainter g(&image);
    g.setPen(Qt::white);
    QFont f = g.font();
    // A tenth of the height, but at least 12: 108 for a height of 1080, 12 for a height of 100.
    f.setPixelSize(qMax(12, height / 10));
    g.setFont(f);
    g.drawText(image.rect(), Qt::AlignCenter,
               QStringLiteral("Display %1\n%2").arg(index + 1).arg(modelNumber));
    return image;
}

}  // namespace ink::prefs
