// The GUI's pictures, drawn in code: tab labels, pens, the pressure background, and the
// stand-in screenshot of a simulated display.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

namespace ink::prefs {

// A picture by its resource name ("label_pen_ac.png", "pen01.png", "pic_pressure.png", ...);
// a null pixmap for a name that has no picture.
QPixmap Picture(const QString& name);
// A picture of a simulated display of the given size, labelled with its model number.
QImage SimulatedScreenshot(int width, int height, quint32 modelNumber, int index);

}  // namespace ink::prefs
