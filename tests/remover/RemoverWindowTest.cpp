// The uninstaller's window on the offscreen platform: Cancel ends without removing anything,
// Uninstall removes once and ends.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "inkremover/RemoverWindow.h"

using ink::remover::RemoverWindow;

namespace {

// Both callbacks capture this by reference, so each test declares it before the window and it is
// destroyed after it.
struct Counts {
    int uninstalls = 0;
    int quits = 0;
};

TEST(RemoverWindow, ButtonsAndTexts) {
    Counts n;
    RemoverWindow window([&] { ++n.uninstalls; }, [&] { ++n.quits; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.UninstallButton()->text(), QStringLiteral("Uninstall"));
    EXPECT_EQ(window.CancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(window.UninstallButton()->isVisible());
    EXPECT_TRUE(window.CancelButton()->isVisible());
    // The label is looked up by its object name, so renaming it in the window breaks this test
    // even if the text stays.
    auto* message = window.findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->text().isEmpty());
    EXPECT_FALSE(window.windowTitle().isEmpty());
    EXPECT_EQ(n.uninstalls + n.quits, 0) << "showing the window does nothing";
}

TEST(RemoverWindow, CancelAsksForNothingAndRemovesNothing) {
    Counts n;
    RemoverWindow window([&] { ++n.uninstalls; }, [&] { ++n.quits; });
    window.show();
    // The click is delivered before mouseClick returns, so the counts can be checked at once
    // without running an event loop.
    QTest::mouseClick(window.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(n.uninstalls, 0);
    EXPECT_EQ(n.quits, 1);
}

TEST(RemoverWindow, UninstallRemovesOnceThenEnds) {
    Counts n;
    RemoverWindow window([&] { ++n.uninstalls; }, [&] { ++n.quits; });
    window.show();
    QTest::mouseClick(window.UninstallButton(), Qt::LeftButton);
    // A second click must not start another removal or ask to quit again; both counts stay at 1.
    QTest::mouseClick(window.UninstallButton(), Qt::LeftButton);
    EXPECT_EQ(n.uninstalls, 1);
    EXPECT_EQ(n.quits, 1);
    EXPECT_FALSE(window.CancelButton()->isEnabled());
}

}  // namespace

// Widgets need a QApplication that exists before them, so the test program brings its own main and
// creates it ahead of the tests.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
