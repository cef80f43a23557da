// The Function tab's sub-page pictures: one for exactly the pages of a model that has their
// controls, drawn around the layout's pop-ups (never under them) with a leader line reaching
// each pop-up. Every picture is saved into the build folder for a look.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "FunctionArtwork.h"
#include "inkprefs/PropertyListFile.h"
#include "platform/sim/SimWorld.h"

using namespace ink;
using namespace ink::prefs;

namespace {

// One row per page. group and entryFormat give the dictionary names to look up in the layout,
// count points to the capability that decides whether the page must have a picture, and
// labelOffset is how far left of a pop-up its label starts.
struct PageCase {
    FunctionPage page;
    const char* name;
    const char* group;
    const char* entryFormat;
    std::int64_t platform::sim::SimCapabilities::*count;
    double labelOffset;
};

const PageCase kPages[] = {
    {FunctionPage::Hotkey, "hotkey", "HOTKEY", "HK%02d", &platform::sim::SimCapabilities::hotKeys,
     30},
    {FunctionPage::Softkey, "softkey", "SOFTKEY", "SK%02d",
     &platform::sim::SimCapabilities::softKeys, 30},
    {FunctionPage::Dial, "dial", "DIAL", "D%02d", &platform::sim::SimCapabilities::dials, 50},
    {FunctionPage::Touch, "touch", "TOUCH", "T%02d", &platform::sim::SimCapabilities::touchGestures,
     50},
};

// Any drawn pixel in the square of half-size r around (x, y), Qt page coordinates.
bool DrawnNear(const QImage& image, double x, double y, int r) {
    // Covers (2r + 1) x (2r + 1) pixels, so r = 3 looks at 49. The valid() test lets the square
    // hang over the image's edge without reading outside it.
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int px = int(x) + dx, py = int(y) + dy;
            if (image.valid(px, py) && qAlpha(image.pixel(px, py)) > 0)
                return true;
        }
    return false;
}

// Leaves out a thin border, so a line that just touches the pop-up's edge passes: for a top of 10
// and a bottom of 30, rows 11 to 28 are tested. The rectangle has to lie inside the image, since
// pixel() is called without a range check.
bool ClearInside(const QImage& image, const QRectF& r) {
    for (int y = int(r.top()) + 1; y < int(r.bottom()) - 1; ++y)
        for (int x = int(r.left()) + 1; x < int(r.right()) - 1; ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return false;
    return true;
}

// For the human eye: the page on white with the picture and a sketch of each pop-up, its
// label and its detail text where the page puts them.
void SketchControl(QPainter& g, const QRectF& popup, double labelOffset, double labelWidth,
                   const QString& name) {
    const QRectF label(popup.x() - labelOffset, popup.y() + 5, labelWidth, popup.height());
    const QRectF detail(popup.x() + 10, popup.bottom(), popup.width(), popup.height());
    g.setPen(QColor(150, 150, 150));
    g.setBrush(QColor(250, 250, 250));
    g.drawRoundedRect(popup.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    g.setPen(Qt::black);
    g.drawText(popup.adjusted(8, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("Action"));
    g.drawText(label, Qt::AlignVCenter, name);
    g.setPen(QColor(120, 120, 160));
    g.drawText(detail, Qt::AlignVCenter, QStringLiteral("detail"));
}

TEST(FunctionPagePicture, ExactlyThePagesWithControlsAroundTheirPopups) {
    CPropertyListFile layout;
    layout.SetDriverConfigFileName(INK_TEST_LAYOUT_FILE);
    ASSERT_TRUE(layout.Load());
    const QString out = QStringLiteral(INK_TEST_PICTURE_DIR);
    QDir().mkpath(out);

    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(INK_TEST_DEVICE_DIR))
        if (e.path().extension() == ".json")
            files.push_back(e.path().string());
    // A directory iterator gives no fixed order; sorting makes runs go through the models in the
    // same order.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    int drawn = 0;
    for (const std::string& path : files) {
        std::string error;
        const auto d = platform::sim::LoadDeviceFile(path, error);
        // Fatal, because d and its capabilities are dereferenced below.
        ASSERT_TRUE(d && d->capabilities) << path << ": " << error;
        const auto vid = static_cast<quint16>(d->idVendor);
        const auto pid = static_cast<quint16>(d->idProduct);
        layout.SetRootDictionaryName(vid, pid);
        for (const PageCase& p : kPages) {
            SCOPED_TRACE(d->name + " " + p.name);
            const QPixmap picture = FunctionPagePicture(p.page, vid, pid);
            // p.count is evaluated first, then applied to the capabilities, so each row reads its
            // own counter.
            const bool expected = (*d->capabilities).*p.count > 0;
            // Fails both for a missing picture and for one that should not exist. It ends the
            // test, since the checks below need a real picture when one is expected.
            ASSERT_EQ(!picture.isNull(), expected);
            if (!expected)
                continue;
            ++drawn;
            EXPECT_EQ(picture.width(), kFunctionPageWidth);
            EXPECT_EQ(picture.height(), kFunctionPageHeight);
            const QImage image = picture.toImage();
            // Holds the 12 characters of a name such as PL_1234_5678 plus the terminator. The same
            // buffer is reused for the entry names below and so has to be formatted again before
            // the sketch is saved.
            char key[16];
            std::snprintf(key, sizeof key, "PL_%04X_%04X", vid, pid);
            EXPECT_TRUE(image.save(out + QStringLiteral("/%1_%2.png").arg(key, p.name)));

            // The pop-ups are painted on a separate image; painting them on the picture itself
            // would make the ClearInside check below fail.
            QImage sketch(image.size(), QImage::Format_ARGB32);
            sketch.fill(Qt::white);
            QPainter g(&sketch);
            g.drawImage(0, 0, image);
            QFont font = g.font();
            font.setPixelSize(11);
            g.setFont(font);

            const PlistDict group = layout.OpenSubDictionary(p.group, layout.DevRootDict());
            const std::size_t n = layout.DictionarySize(group);
            for (std::size_t i = 0; i < n; ++i) {
                std::snprintf(key, sizeof key, p.entryFormat, static_cast<int>(i));
                const PlistDict e = layout.OpenSubDictionary(key, group);
                std::int32_t l = 0, t = 0, r = 0, b = 0;
                layout.GetIntValue(e, "left", l);
                layout.GetIntValue(e, "top", t);
                layout.GetIntValue(e, "right", r);
                layout.GetIntValue(e, "bottom", b);
                const QRectF popup = PageRectFromLayout(l, t, r - l, b - t);
                // A label 50 to the left is 40 wide and ends 10 before the pop-up; one 30 to the
                // left is 30 wide and ends right at it.
                SketchControl(g, popup, p.labelOffset, p.labelOffset == 50 ? 40 : 30,
                              QString::fromLatin1(key));
                // Dial entries come in fours, and the fourth one completes the box: for i = 7 the
                // first entry is 4. The box runs from 50 left of that entry's pop-up to 100 right
                // of it, with its vertical origin taken from the fourth entry.
                if (p.page == FunctionPage::Dial && i % 4 == 3) {
                    std::int32_t l0 = 0, t0 = 0, r0 = 0;
                    std::snprintf(key, sizeof key, p.entryFormat, static_cast<int>(i - 3));
                    const PlistDict first = layout.OpenSubDictionary(key, group);
                    layout.GetIntValue(first, "left", l0);
                    layout.GetIntValue(first, "top", t0);
                    layout.GetIntValue(first, "right", r0);
                    g.setPen(QColor(170, 170, 170));
                    g.setBrush(Qt::NoBrush);
                    g.drawRect(PageRectFromLayout(l0 - 50, t, r0 - l0 + 150, t0 - t + 140));
                    // Puts the current entry's name back, as the failure messages below print key.
                    // Without this, a failure at D07 would be reported as D04.
                    std::snprintf(key, sizeof key, p.entryFormat, static_cast<int>(i));
                }
                EXPECT_TRUE(ClearInside(image, popup)) << key << ": drawn under its pop-up";
                // On the left half the line must come within reach of the pop-up's right edge. On
                // the right half the label stands in between, so the line ends before it: with
                // left = 500 and an offset of 30, the pixels around x = 467 are searched.
                const bool leftOfTablet = popup.center().x() < kFunctionPageWidth / 2.0;
                if (p.page == FunctionPage::Dial) {
                    // Each dial drawn in its box above its first pop-up.
                    if (i % 4 == 0) {
                        // One dial serves four pop-ups, so just the first of them is tested, at a
                        // point 30 above its top edge.
                        EXPECT_TRUE(DrawnNear(image, popup.center().x(), popup.top() - 30, 4))
                            << key << ": no dial above its pop-ups";
                    }
                } else {
                    const double end = leftOfTablet ? popup.right() + 3 : l - p.labelOffset - 3;
                    EXPECT_TRUE(DrawnNear(image, end, popup.center().y(), 3))
                        << key << ": no leader line at its pop-up";
                }
            }
            // Painting has to be finished before the image is read for saving.
            g.end();
            std::snprintf(key, sizeof key, "PL_%04X_%04X", vid, pid);
            EXPECT_TRUE(sketch.save(out + QStringLiteral("/%1_%2_page.png").arg(key, p.name)));
        }
    }
    // Guards against a run in which no model has controls, where the loop would skip each page and
    // prove nothing about the pictures.
    EXPECT_GT(drawn, 0);
    // A model the file does not know has no pictures.
    EXPECT_TRUE(FunctionPagePicture(FunctionPage::Hotkey, 0x1234, 0x5678).isNull());
}

}  // namespace

int main(int argc, char** argv) {
    // Has to exist before the tests run, because QPixmap and the fonts need a QGuiApplication. It
    // also takes Qt's own arguments out of argv before GoogleTest reads the rest.
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
