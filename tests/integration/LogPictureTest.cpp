// inklog2png's reading of the event log and its picture of the pen's path.
#include "LogPicture.h"

#include <sstream>

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace ink::tools;

namespace {

// Enter, hover to (100,100), tip down, drag to (300,100) at full pressure, tip up, leave;
// plus lines that are not pen events and one broken line.
const char* const kLog =
    R"({"ev":"overlay","window":"info","visible":false,"text":"","frame":[820,1000,280,40]}
{"ev":"hid","type":24,"loc":[0,0],"flags":0,"options":2,"prox":{"enterProximity":1}}
{"ev":"cg","kind":"proximityMove","loc":[100,100],"flags":0,"subtype":2,"prox":{"enterProximity":1}}
{"ev":"hid","type":5,"loc":[0,0],"flags":0,"options":2,"mouse":{"dx":100,"dy":100,"subtype":1},"point":{"pressure":0}}
{"ev":"hid","type":1,"loc":[100,100],"flags":0,"options":2,"button":{"pressure":255},"point":{"pressure":65535}}
{"ev":"hid","type":6,"loc":[100,100],"flags":0,"options":2,"mouse":{"dx":300,"dy":100,"subtype":1},"point":{"pressure":65535}}
{"ev":"hid","type":2,"loc":[300,100],"flags":0,"options":2,"button":{"pressure":0},"point":{"pressure":0}}
not json
{"ev":"scroll","lines":3}
{"ev":"hid","type":24,"loc":[300,100],"flags":0,"options":2,"prox":{"enterProximity":0}}
)";

TEST(LogPicture, ReadsPenEventsAtTheirScreenPoints) {
    std::istringstream in(kLog);
    const LogContents log = ReadLog(in);
    // The broken line counts as well, and the newline that ends kLog must not add an eleventh
    // line.
    EXPECT_EQ(log.lines, 10);
    EXPECT_EQ(log.unreadable, 1);
    // Only the hid lines become samples. The proximityMove line also carries the point (100,100)
    // but is merely counted. The size is asserted because the loop below indexes up to 5.
    ASSERT_EQ(log.samples.size(), 6u);
    const PenSample::Kind kinds[] = {PenSample::Kind::ProximityIn, PenSample::Kind::Move,
                                     PenSample::Kind::Press,       PenSample::Kind::Drag,
                                     PenSample::Kind::Release,     PenSample::Kind::ProximityOut};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(log.samples[i].kind, kinds[i]) << i;
    EXPECT_EQ(log.samples[1].x, 100);  // a move's point is its movement fields, not `loc`
    // The drag's `loc` still says 100, where the press was; 300 is its dx.
    EXPECT_EQ(log.samples[3].x, 300);
    EXPECT_EQ(log.samples[3].pressure, 65535u);
    EXPECT_EQ(log.counts.at("scroll"), 1);
    EXPECT_EQ(log.counts.at("overlay"), 1);
    EXPECT_EQ(log.counts.at("proximityMove"), 1);
}

TEST(LogPicture, InkLiesAlongTheDragAndIsWideAtFullPressure) {
    std::istringstream in(kLog);
    const QImage image = DrawLog(ReadLog(in), QSize(400, 200), "test");
    ASSERT_GT(image.height(), 200) << "legend band below the screen";
    // Grey runs from 0 to 255, so dark means below a quarter of the range. Screen points can be
    // used as pixel positions because the legend band lies below the screen and shifts nothing.
    const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 64; };
    EXPECT_TRUE(dark(200, 100));
    // x = 200 is midway along the drag, whose line is y = 100. Ink must reach row 105, while rows
    // 130 and 60 set the upper limit on its width.
    EXPECT_TRUE(dark(200, 105)) << "full pressure gives a wide line";
    EXPECT_FALSE(dark(200, 130));
    EXPECT_FALSE(dark(200, 60));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first. The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
