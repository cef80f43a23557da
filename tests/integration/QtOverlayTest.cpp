// Overlay windows on Qt's offscreen platform: window kind, placement, and what they draw.
#include "platform/qt/QtOverlay.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

using namespace ink::platform;

namespace {

// Reaches the widget behind an overlay without the factory exposing it. Hidden widgets are listed
// too, so this works before SetVisible, but with two overlays alive it gives null. A test must
// therefore let one window go before it looks for the next.
QWidget* OnlyTopLevel() {
    const auto widgets = QApplication::topLevelWidgets();
    return widgets.size() == 1 ? widgets.front() : nullptr;
}

TEST(QtOverlay, WindowsFloatAboveWithoutFocusOrInputAtTheirGlobalFrame) {
    qt::QtOverlayFactory factory;
    const OverlayFrame screen = factory.MainScreenFrame();
    EXPECT_GT(screen.width, 0);
    EXPECT_GT(screen.height, 0);

    auto window = factory.Create("info", {100, 200, 280, 40}, OverlayStyle{0, 0, 0, 0, true});
    QWidget* widget = OnlyTopLevel();
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(widget->isVisible()) << "created hidden";
    const Qt::WindowFlags flags = widget->windowFlags();
    // Each flag is tested by itself so that a failure prints the one that is missing.
    for (Qt::WindowType f : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                             Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus}) {
        EXPECT_TRUE(flags.testFlag(f)) << f;
    }
    EXPECT_TRUE(widget->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(widget->geometry(), QRect(100, 200, 280, 40));
    window->SetFrame({10, 20, 300, 50});
    // The window is still hidden here, so a new frame must take effect without waiting for it to
    // be shown.
    EXPECT_EQ(widget->geometry(), QRect(10, 20, 300, 50));
    EXPECT_EQ(window->Frame().width, 300);
    window->SetVisible(true);
    EXPECT_TRUE(widget->isVisible());
    window->SetVisible(false);
    EXPECT_FALSE(widget->isVisible());
}

TEST(QtOverlay, InfoDrawsBlackCentredTextOnClearAndFineModeATintedSquare) {
    qt::QtOverlayFactory factory;
    {
        // The enclosing braces end this window's life before the second one is created, as
        // OnlyTopLevel needs.
        auto info = factory.Create("info", {0, 0, 280, 40}, OverlayStyle{0, 0, 0, 0, true});
        info->SetText("FineMode");
        // ARGB32 keeps colours unmultiplied by alpha, so the channel sums below are true colours
        // even at half-transparent glyph edges.
        const QImage image =
            OnlyTopLevel()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // An empty range to start with: if no pixel counts as ink, inkRight stays -1 and the
        // assertion after the loops catches it.
        int inkLeft = image.width(), inkRight = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // Faint antialiased edges are left out; the sum limit then means an average below
                // 64 per channel.
                if (qAlpha(p) > 128) {
                    EXPECT_LT(qRed(p) + qGreen(p) + qBlue(p), 3 * 64) << "text is black";
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
            }
        }
        ASSERT_GE(inkRight, 0) << "no text drawn";
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "background is clear";
        // For an image 280 pixels wide the middle of the ink must fall between 134 and 146, which
        // leaves room for uneven glyph edges.
        EXPECT_NEAR((inkLeft + inkRight) / 2.0, image.width() / 2.0, 6.0) << "text is centred";
    }
    {
        auto fine =
            factory.Create("finemode", {0, 0, 200, 200}, OverlayStyle{0, 0, 0, 0.049, false});
        fine->SetText("ignored");
        const QImage image =
            OnlyTopLevel()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        for (const QPoint p : {QPoint(0, 0), QPoint(100, 100), QPoint(199, 199)}) {
            // 0.049 * 255 is 12.495, so 11 to 13 passes whichever way it is rounded. The middle
            // point is checked too, where centred text would lie.
            EXPECT_NEAR(qAlpha(image.pixel(p)), 12, 1) << "alpha 0.049 everywhere";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
