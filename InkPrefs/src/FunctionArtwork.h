// Pictures of the Function tab's sub-pages, one per page and model, drawn in code.
//
// A sub-page is kFunctionPageWidth × kFunctionPageHeight points. The panel layout file gives
// control frames in a y-up system with its origin at the page's bottom-left corner (x right,
// y up), so a layout frame (x, y, w, h) covers Qt's rectangle
// (x, kFunctionPageHeight − y − h, w, h). The pictures are drawn in Qt's y-down system over the
// whole page and show the model's keys, dials and touch pad where the layout puts their
// pop-ups.
#pragma once

#include <QPixmap>
#include <QRectF>

namespace ink::prefs {

enum class FunctionPage { Hotkey, Softkey, Dial, Touch };

constexpr int kFunctionPageWidth = 680;
constexpr int kFunctionPageHeight = 340;

// A layout frame (y-up page coordinates) as a Qt rectangle on the page.
inline QRectF PageRectFromLayout(double x, double y, double w, double h) {
    return QRectF(x, kFunctionPageHeight - y - h, w, h);
}

// The picture of one sub-page for a model (USB vendor and product id); a null pixmap for a
// model without a picture of that page.
QPixmap FunctionPagePicture(FunctionPage page, quint16 vendorId, quint16 productId);

}  // namespace ink::prefs
