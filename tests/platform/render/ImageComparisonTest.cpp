/*
 * Tests ImageComparison's tolerance on small pictures drawn with cairo, and SnapshotTester's cycle
 * of a missing reference, recording, matching and a reported mismatch. The snapshot tests keep
 * references and artifacts under the test environment's root.
 */
#include <cstdlib>

#include <cairo.h>
#include <gtest/gtest.h>

#include "snapshot/ImageComparison.h"
#include "snapshot/SnapshotTester.h"
#include "support/TestEnvironment.h"
#include "uikit/UIScreen.h"
#include "uikit/UIView.h"

namespace {
// A 10x10 grey picture with count pixels of the first row changed by delta.
RenderedImage picture(int count = 0, int delta = 0, int width = 10) {
    RenderedImage image(width, 10);
    cairo_t* cr = cairo_create(image.surface());
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    // Only the red channel of the first count pixels of row 0 is moved by delta, so count and
    // delta set how many pixels differ and by how much.
    cairo_set_source_rgb(cr, (128 + delta) / 255.0, 0.5, 0.5);
    cairo_rectangle(cr, 0, 0, count, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    return image;
}
}  // namespace

TEST(ImageComparisonTest, ToleratesSmallChangesAndFewPixels) {
    const ImageTolerance tolerance{10, 0.05};  // 5 of 100 pixels may differ
    struct Case {
        int count, delta;
        bool matches;
    };
    // A change of 8 stays under the first bound of 10, so all ten pixels pass; at 60, 5 of 100
    // pixels is the 0.05 share allowed, and 6 exceeds it.
    for (const auto& c : {Case{0, 0, true}, Case{100 / 10, 8, true}, Case{5, 60, true}, Case{6, 60, false}}) {
        auto result = ImageComparison::compare(picture(c.count, c.delta), picture(), tolerance);
        EXPECT_EQ(result.matches, c.matches) << c.count << " pixels by " << c.delta << ": " << result.message;
    }
    // Widths 11 and 10 differ, and a size mismatch never matches.
    EXPECT_FALSE(ImageComparison::compare(picture(0, 0, 11), picture(), tolerance).matches);
}

class SnapshotTesterTest : public CorvelTest {
protected:
    SnapshotTesterTest() { UIScreen::main().reset(); }
    SnapshotTester tester{env.root() / "references", env.root() / "artifacts"};
};

TEST_F(SnapshotTesterTest, AMissingReferenceFailsUntilRecordedThenComparesAndReportsTheActualPicture) {
    if (SnapshotTester::recordingRequested()) GTEST_SKIP() << "recording mode always passes";
    auto view = std::make_shared<UIView>(CGRect(0, 0, 20, 20));
    view->setBackgroundColor(UIColor::red());

    auto missing = tester.verify(*view, "square");
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("has no reference"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(env.root() / "references" / "square.png"));
    // Removing the artifact here lets the later check prove that a matching verify writes none.
    EXPECT_TRUE(std::filesystem::remove(env.root() / "artifacts" / "square.png"));

    ::setenv("CORVEL_RECORD_SNAPSHOTS", "1", 1);
    // With recording switched on through the environment, verify passes and writes the picture and
    // a text dump as references.
    EXPECT_TRUE(tester.verify(*view, "square"));
    ::unsetenv("CORVEL_RECORD_SNAPSHOTS");
    EXPECT_TRUE(std::filesystem::exists(env.root() / "references" / "square.png"));
    EXPECT_TRUE(std::filesystem::exists(env.root() / "references" / "square.txt"));
    EXPECT_TRUE(tester.verify(*view, "square"));
    EXPECT_FALSE(std::filesystem::exists(env.root() / "artifacts" / "square.png"));

    view->setBackgroundColor(UIColor::black());
    auto result = tester.verify(*view, "square");
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("pixels differ"), std::string::npos);
    EXPECT_NE(std::string(result.message()).find("view dump differs"), std::string::npos);
    auto actual = RenderedImage::readPNG(env.root() / "artifacts" / "square.png");
    ASSERT_TRUE(actual);
    EXPECT_EQ(actual->pixel(5, 5), (Pixel{0, 0, 0, 255}));
}
