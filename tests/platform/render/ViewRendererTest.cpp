/*
 * Renders UIView trees with ViewRenderer at a chosen scale and checks the result pixel by pixel or
 * through the ink bounds that the support helpers measure. Each test builds a small tree, mostly
 * from colouredBox, changes one property, renders, and compares against colours and point
 * rectangles worked out by hand. Image tests write SVG or PNG files under env.root() before or
 * between renders. The fixture resets the main screen around every test. The covering test also
 * draws onto an existing surface with draw and asks coversOpaquely whether a tree hides everything
 * under it.
 */
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "render/ViewRenderer.h"
#include "support/TestEnvironment.h"
#include "uikit/UIBarButtonItem.h"
#include "uikit/UIButton.h"
#include "uikit/UIImageView.h"
#include "uikit/UINavigationBar.h"
#include "uikit/UINavigationItem.h"
#include "uikit/UIScreen.h"
#include "uikit/UIScrollView.h"
#include "uikit/UISwitch.h"

namespace {
// Colours are 8-bit RGBA; kClear is what a pixel reads where nothing was painted.
const Pixel kRed{255, 0, 0, 255};
const Pixel kBlue{0, 0, 255, 255};
const Pixel kWhite{255, 255, 255, 255};
const Pixel kClear{0, 0, 0, 0};

// Compares channel by channel within the tolerance, which absorbs rounding when colours are
// blended, for example 0.5 alpha red over white giving 127 or 128.
bool near(const Pixel& a, const Pixel& b, int tolerance = 2) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}
}  // namespace

class ViewRendererTest : public CorvelTest {
protected:
    // Resetting in both the constructor and the destructor means no test sees or leaves behind
    // screen state from another.
    ViewRendererTest() { UIScreen::main().reset(); }
    ~ViewRendererTest() override { UIScreen::main().reset(); }
};

TEST_F(ViewRendererTest, FillsBackgroundsAtTheirFramesAtTheScale) {
    auto root = colouredBox(CGRect(100, 100, 40, 30), UIColor::white());  // its own position is ignored
    root->addSubview(colouredBox(CGRect(10, 5, 20, 10), UIColor::red()));

    // The image is the root's bounds times the scale: 40 by 30 points at scale 2 gives 80 by 60
    // pixels.
    auto image = ViewRenderer(2).render(*root);
    ASSERT_EQ(image.width(), 80);
    ASSERT_EQ(image.height(), 60);
    // inkBounds is given the scale, so the red box comes back in points and equals the frame it
    // was given, although it covers pixels 20 to 60 by 10 to 30.
    EXPECT_EQ(inkBounds(image, 2, [](const Pixel& p) { return near(p, kRed); }), CGRect(10, 5, 20, 10));
    // Both corners stay white, so the root's background reaches the first and the last pixel.
    EXPECT_EQ(image.pixel(0, 0), kWhite);
    EXPECT_EQ(image.pixel(79, 59), kWhite);
}

TEST_F(ViewRendererTest, ColoursFollowTheViewsInterfaceStyle) {
    // The colour has a light and a dark variant, and the renderer resolves it through the view's
    // interface style at draw time.
    auto root = colouredBox(CGRect(0, 0, 10, 10), UIColor(RGBA{1, 0, 0, 1}, RGBA{0, 0, 1, 1}));
    EXPECT_EQ(ViewRenderer(1).render(*root).pixel(5, 5), kRed);
    root->overrideUserInterfaceStyle = UIUserInterfaceStyle::dark;
    EXPECT_EQ(ViewRenderer(1).render(*root).pixel(5, 5), kBlue);
}

TEST_F(ViewRendererTest, CornerRadiusRoundsTheBackgroundAndClipsChildrenOnlyWhenMasking) {
    auto card = colouredBox(CGRect(0, 0, 40, 40), UIColor::white());
    card->layer().cornerRadius = 12;
    card->addSubview(colouredBox(CGRect(0, 0, 40, 40), UIColor::rgba(0, 0, 1)));
    // The root has no background, so any pixel outside the card's shape stays clear.
    auto root = std::make_shared<UIView>(CGRect(0, 0, 40, 40));
    root->addSubview(card);

    card->setClipsToBounds(false);
    auto unclipped = ViewRenderer(2).render(*root);
    // Pixel (1, 1) at scale 2 is point (0.5, 0.5), inside the cut-off area of the 12-point corner;
    // without clipping, the blue child still paints it.
    EXPECT_EQ(unclipped.pixel(1, 1), kBlue);

    card->setClipsToBounds(true);
    auto clipped = ViewRenderer(2).render(*root);
    EXPECT_EQ(clipped.pixel(1, 1), kClear);        // outside the rounded corner
    // Pixel (40, 40) at scale 2 is the card's centre at point (20, 20).
    EXPECT_EQ(clipped.pixel(40, 40), kBlue);       // the middle
    EXPECT_EQ(clipped.pixel(40, 0), kBlue);        // edges stay straight between corners
    EXPECT_EQ(clipped.pixel(0, 40), kBlue);
}

TEST_F(ViewRendererTest, BorderLiesInsideTheBoundsAboveSubviews) {
    auto root = colouredBox(CGRect(0, 0, 40, 40), UIColor::white());
    root->layer().borderWidth = 2;
    root->layer().borderColor = RGBA{1, 0, 0, 1};
    root->addSubview(colouredBox(CGRect(0, 0, 40, 40), UIColor::rgba(0, 0, 1)));

    auto image = ViewRenderer(1).render(*root);
    // At scale 1 the 2-point border covers pixels 0 and 1 on each side. The border is drawn after
    // the full-size blue child, because otherwise the child would hide it.
    EXPECT_EQ(image.pixel(0, 20), kRed);
    EXPECT_EQ(image.pixel(1, 20), kRed);
    EXPECT_EQ(image.pixel(2, 20), kBlue);
    EXPECT_EQ(image.pixel(39, 20), kRed);
}

TEST_F(ViewRendererTest, OpacityBlendsAndHiddenViewsAreSkipped) {
    auto root = colouredBox(CGRect(0, 0, 20, 10), UIColor::white());
    auto half = colouredBox(CGRect(0, 0, 10, 10), UIColor::red());
    half->setAlpha(0.5);
    // A child inside a translucent view blends once with it, not twice.
    half->addSubview(colouredBox(CGRect(0, 0, 5, 10), UIColor::red()));
    auto hidden = colouredBox(CGRect(10, 0, 10, 10), UIColor::red());
    hidden->setHidden(true);
    root->addSubview(half);
    root->addSubview(hidden);

    auto image = ViewRenderer(1).render(*root);
    // Red at 0.5 over white gives (255, 128, 128). Applying the alpha to the child separately
    // would put red over that again and give about (255, 64, 64) at pixel 2, so both pixels must
    // match.
    EXPECT_TRUE(near(image.pixel(2, 5), Pixel{255, 128, 128, 255}));
    EXPECT_TRUE(near(image.pixel(7, 5), Pixel{255, 128, 128, 255}));
    // The hidden box is not drawn, so the right half shows the root's white.
    EXPECT_EQ(image.pixel(15, 5), kWhite);
}

// A window's frame is not cleared first when the tree fills every pixel;
// a tree that leaves any pixel's old value showing must say it does not.
TEST_F(ViewRendererTest, ATreeCoversThePictureOnlyWhenAnOpaqueViewFillsAllOfIt) {
    // name labels failures, change reshapes the base tree built in the loop, and covers is the
    // expected answer from coversOpaquely.
    struct Case {
        const char* name;
        std::function<void(UIView& root, UIView& child)> change;
        bool covers;
    };
    // The child cut to the top rows down to end, a white box below from start.
    const auto halves = [](double end, double start) {
        // At scale 2, 6.5 points is the pixel boundary 13. An end of 6 leaves pixel row 12
        // uncovered. At 6.25 both edges fall inside row 12, so neither view fills that row alone.
        return [end, start](UIView& root, UIView& child) {
            child.setFrame(CGRect(0, 0, 20, end));
            root.addSubview(colouredBox(CGRect(0, start, 20, 10 - start), UIColor::white()));
        };
    };
    const std::vector<Case> cases{
        {"an opaque child filling the root", [](UIView&, UIView&) {}, true},
        {"an opaque root", [](UIView& root, UIView& child) { root.setBackgroundColor(UIColor::white()); child.setHidden(true); }, true},
        {"two opaque halves", halves(6.5, 6.5), true},
        {"two halves with a gap", halves(6, 6.5), false},
        {"two halves meeting inside a pixel", halves(6.25, 6.25), false},
        {"a child clipped by its parent",
         [](UIView& root, UIView& child) {
             // The parent is only 5 points high and clips, so the child's lower rows are cut away
             // and the root's lower half is left uncovered.
             auto parent = std::make_shared<UIView>(CGRect(0, 0, 20, 5));
             parent->setClipsToBounds(true);
             child.removeFromSuperview();
             // The child is detached from the root first and then re-added under the clipping
             // parent through the shared_ptr the loop created.
             parent->addSubview(std::static_pointer_cast<UIView>(child.shared_from_this()));
             root.addSubview(parent);
         },
         false},
        {"no background", [](UIView&, UIView& child) { child.setBackgroundColor(std::nullopt); }, false},
        {"a translucent colour", [](UIView&, UIView& child) { child.setBackgroundColor(UIColor::rgba(1, 0, 0, 0.5)); }, false},
        {"a translucent view", [](UIView&, UIView& child) { child.setAlpha(0.5); }, false},
        {"a translucent root", [](UIView& root, UIView&) { root.setAlpha(0.5); }, false},
        {"a hidden child", [](UIView&, UIView& child) { child.setHidden(true); }, false},
        {"rounded corners", [](UIView&, UIView& child) { child.layer().cornerRadius = 2; }, false},
        {"half a pixel short", [](UIView&, UIView& child) { child.setFrame(CGRect(0.25, 0, 20, 10)); }, false},
        {"a transform", [](UIView&, UIView& child) { child.setTransform(CGAffineTransform::makeScale(0.5, 0.5)); }, false},
        {"a root clipping a larger child",
         [](UIView& root, UIView& child) {
             root.layer().cornerRadius = 3;
             root.setClipsToBounds(true);
             // The child more than covers the root, but the root's rounded corners clip it, so the
             // corners stay uncovered.
             child.setFrame(CGRect(-5, -5, 30, 20));
         },
         false},
    };
    for (const auto& c : cases) {
        // Base tree: a root without a background, fully covered by an opaque blue child that holds
        // a translucent red grandchild. The first case shows that the translucent grandchild does
        // not stop the tree from covering, because opaque blue lies under it.
        auto root = std::make_shared<UIView>(CGRect(0, 0, 20, 10));
        auto child = colouredBox(CGRect(0, 0, 20, 10), UIColor::rgba(0, 0, 1));
        child->addSubview(colouredBox(CGRect(2, 2, 5, 5), UIColor::rgba(1, 0, 0, 0.5)));
        root->addSubview(child);
        c.change(*root, *child);
        // Scale 2 makes the 20 by 10 point root exactly the 40 by 20 pixel surface passed to
        // coversOpaquely.
        const ViewRenderer renderer(2);
        EXPECT_EQ(renderer.coversOpaquely(*root, 40, 20), c.covers) << c.name;
        // Only trees expected to cover are checked against a surface that was drawn on before.
        if (!c.covers) continue;
        // Drawn over anything, the picture is the one drawn over nothing.
        RenderedImage overRed(40, 20), overNothing(40, 20);
        // The surface is first filled with red, so any pixel the tree failed to paint would still
        // be red and differ from the picture drawn over nothing.
        renderer.draw(*colouredBox(CGRect(0, 0, 20, 10), UIColor::red()), overRed.surface());
        renderer.draw(*root, overRed.surface());
        renderer.draw(*root, overNothing.surface());
        ASSERT_TRUE(samePixels(overRed, overNothing)) << c.name;
    }
}

TEST_F(ViewRendererTest, AScrolledViewDrawsItsContentAtTheOffset) {
    auto scroll = std::make_shared<UIScrollView>(CGRect(0, 0, 20, 20));
    scroll->addSubview(colouredBox(CGRect(0, 100, 20, 10), UIColor::red()));
    // An offset of 100 moves the content up by 100 points, so the box at y 100 shows at the top,
    // from 0 to 10.
    scroll->setContentOffset(CGPoint{0, 100});

    auto image = ViewRenderer(1).render(*scroll);
    EXPECT_EQ(inkBounds(image, 1, isInk), CGRect(0, 0, 20, 10));
}

TEST_F(ViewRendererTest, ImagesFitTheirViewAndMirrorWhenFlipped) {
    // A 20x10 picture whose left half is red.
    const auto file = env.root() / "half.svg";
    std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)"
                           R"(<rect x="0" y="0" width="10" height="10" fill="#FF0000"/></svg>)";
    struct Case {
        bool flipped;
        UIViewContentMode mode;
        CGRect ink;
    };
    // The 20 by 10 picture goes in a 40 by 40 view. Aspect fit scales it by 2 to 40 by 20, centred
    // at y 10, with red at x 0 to 20. Flipping moves the red to x 20 to 40. Scale to fill
    // stretches it to 40 by 40, with red 20 wide. Center keeps it at 20 by 10 at (10, 15), with
    // red at x 10 to 20.
    for (const auto& c : {Case{false, UIViewContentMode::scaleAspectFit, CGRect(0, 10, 20, 20)},
                          Case{true, UIViewContentMode::scaleAspectFit, CGRect(20, 10, 20, 20)},
                          Case{false, UIViewContentMode::scaleToFill, CGRect(0, 0, 20, 40)},
                          Case{false, UIViewContentMode::center, CGRect(10, 15, 10, 10)}}) {
        UIImage image("half", file, {20, 10});
        auto view = std::make_shared<UIImageView>(c.flipped ? image.withHorizontallyFlippedOrientation() : image);
        view->setFrame(CGRect(0, 0, 40, 40));
        view->contentMode = c.mode;
        EXPECT_EQ(inkBounds(ViewRenderer(2).render(*view), 2, isInk), c.ink) << "flipped " << c.flipped << " mode " << int(c.mode);
    }
}

// Parsed images are kept between pictures, yet a file rewritten in place
// (the SVG's to the same length, within the same clock tick) shows its new content.
TEST_F(ViewRendererTest, AnImageFileRewrittenOnDiskIsDrawnAnew) {
    // The two colours have the same length, so the rewritten SVG keeps its size.
    const auto svg = [](const char* colour) {
        return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill=")") +
               colour + R"("/></svg>)";
    };
    // The PNG bytes are made by rendering a coloured square and reading the file back. They are
    // written to a separate source file so the viewed file is written only by the loop.
    const auto png = [&](double red, double blue) {
        auto square = colouredBox(CGRect(0, 0, 10, 10), UIColor::rgba(red, 0, blue));
        const auto file = env.root() / "square-source.png";
        ViewRenderer(1).renderPNG(*square, file);
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        std::string name, first, second;
    };
    for (const auto& c : {Case{"square.svg", svg("#FF0000"), svg("#0000FF")}, Case{"square.png", png(1, 0), png(0, 1)}}) {
        const auto file = env.root() / c.name;
        // The view is built before its file exists; the image is read only when it is rendered.
        auto view = std::make_shared<UIImageView>(UIImage("square", file, {10, 10}));
        view->setFrame(CGRect(0, 0, 10, 10));
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the render.
        std::ofstream(file, std::ios::binary) << c.first;
        EXPECT_TRUE(near(ViewRenderer(1).render(*view).pixel(5, 5), kRed)) << c.name;
        std::ofstream(file, std::ios::binary) << c.second;
        // The second render must see blue, so a stored parse of the first content is not reused
        // once the file changed.
        EXPECT_TRUE(near(ViewRenderer(1).render(*view).pixel(5, 5), kBlue)) << c.name;
    }
}

// Outline icons draw in currentColor: the image view's tint, inherited, else black.
// Colours an image names itself stay.
TEST_F(ViewRendererTest, AnImagesCurrentColorIsTheViewsTint) {
    const auto file = env.root() / "icon.svg";
    std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                           R"(<rect width="10" height="5" fill="currentColor"/><rect y="5" width="10" height="5" fill="#0000FF"/></svg>)";
    struct Case {
        std::optional<UIColor> ownTint, parentTint;
        Pixel top;
    };
    // With no tint anywhere currentColor is black. A tint on the view or on its parent turns the
    // top half red.
    for (const auto& c : {Case{std::nullopt, std::nullopt, Pixel{0, 0, 0, 255}}, Case{UIColor::rgba(1, 0, 0), std::nullopt, kRed},
                          Case{std::nullopt, UIColor::rgba(1, 0, 0), kRed}}) {
        auto parent = std::make_shared<UIView>(CGRect(0, 0, 10, 10));
        parent->setTintColor(c.parentTint);
        auto view = std::make_shared<UIImageView>(UIImage("icon", file, {10, 10}));
        view->setFrame(CGRect(0, 0, 10, 10));
        view->setTintColor(c.ownTint);
        parent->addSubview(view);
        auto picture = ViewRenderer(1).render(*parent);
        EXPECT_TRUE(near(picture.pixel(5, 2), c.top)) << "own " << c.ownTint.has_value() << " parent " << c.parentTint.has_value();
        // The bottom half names its own blue and keeps it whatever the tint.
        EXPECT_TRUE(near(picture.pixel(5, 7), kBlue));
    }
}

// A button's image is drawn in the button's tint as an image view's is: an
// SVG's currentColor, or the whole shape of a template image, in the tint's
// colour for the style shown.
TEST_F(ViewRendererTest, AButtonsImageTakesItsTintInEitherStyle) {
    const auto file = env.root() / "hint.svg";
    std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                           R"(<rect width="10" height="5" fill="currentColor"/><rect y="5" width="10" height="5" fill="#00FF00"/></svg>)";
    // The tint's light variant is red and its dark variant is blue, so the style shown decides the
    // shade.
    const UIColor tint(RGBA{1, 0, 0, 1}, RGBA{0, 0, 1, 1});
    for (auto style : {UIUserInterfaceStyle::light, UIUserInterfaceStyle::dark})
        for (auto mode : {UIImage::RenderingMode::automatic, UIImage::RenderingMode::alwaysTemplate}) {
            SCOPED_TRACE(std::string(style == UIUserInterfaceStyle::dark ? "dark" : "light") +
                         (mode == UIImage::RenderingMode::alwaysTemplate ? " template" : ""));
            auto root = std::make_shared<UIView>(CGRect(0, 0, 10, 10));
            root->overrideUserInterfaceStyle = style;
            root->setTintColor(tint);  // the button takes it from above
            auto button = std::make_shared<UIButton>(CGRect(0, 0, 10, 10));
            button->setImage(UIImage("hint", file, {10, 10}).withRenderingMode(mode));
            root->addSubview(button);
            const auto picture = ViewRenderer(1).render(*root);
            const Pixel shade = style == UIUserInterfaceStyle::dark ? kBlue : kRed;
            EXPECT_TRUE(near(picture.pixel(5, 2), shade));
            // With automatic rendering the bottom keeps its own green. A template image paints its
            // whole shape in the tint.
            EXPECT_TRUE(near(picture.pixel(5, 7), mode == UIImage::RenderingMode::alwaysTemplate ? shade : Pixel{0, 255, 0, 255}));
        }
}

// The top screen's title in the middle, its back item on the leading side in the bar's tint.
TEST_F(ViewRendererTest, ANavigationBarShowsTheTopItemsTitleAndLeftItem) {
    const auto file = env.root() / "square.svg";
    std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">)"
                           R"(<rect width="24" height="24" fill="currentColor"/></svg>)";
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        auto bar = std::make_shared<UINavigationBar>(CGRect(0, 0, 300, 44));
        bar->setSemanticContentAttribute(rtl ? UISemanticContentAttribute::forceRightToLeft : UISemanticContentAttribute::forceLeftToRight);
        bar->setTintColor(UIColor::red());
        auto item = std::make_shared<UINavigationItem>();
        item->title = "Locations";
        item->leftBarButtonItem = std::make_shared<UIBarButtonItem>(UIImage("square", file), UIBarButtonItemStyle::plain, nullptr, "");
        bar->topItem = item;
        auto picture = ViewRenderer(1).render(*bar);
        const auto red = inkBounds(picture, 1, [](const Pixel& p) { return near(p, kRed); });
        // The 24-point icon takes the bar's red tint and is centred vertically: (44 − 24) / 2 =
        // 10. It sits 16 points from the leading edge, which in right to left is x 300 − 16 − 24 =
        // 260.
        EXPECT_EQ(red, rtl ? CGRect(260, 10, 24, 24) : CGRect(16, 10, 24, 24));
        // Ink far from red, more than 60 per channel, leaves out the icon and its blended edges,
        // so only the title text is measured.
        const auto title = inkBounds(picture, 1, [](const Pixel& p) { return isInk(p) && !near(p, kRed, 60); });
        EXPECT_TRUE(contains(CGRect(100, 10, 100, 24), title)) << rectText(title);
        EXPECT_GT(title.width(), 40);
    }
}

TEST_F(ViewRendererTest, PicturesSurviveAPNGRoundTrip) {
    auto root = colouredBox(CGRect(0, 0, 8, 8), UIColor::rgba(0.2, 0.4, 0.6, 0.5));
    const auto file = env.root() / "pictures" / "round.png";
    ASSERT_TRUE(ViewRenderer(1).renderPNG(*root, file));
    auto read = RenderedImage::readPNG(file);
    ASSERT_TRUE(read);
    // The channels come back as the colour's own values times 255: 0.2, 0.4, 0.6 and 0.5 give 51,
    // 102, 153 and 127.5, rounded to 128.
    EXPECT_TRUE(near(read->pixel(3, 3), Pixel{51, 102, 153, 128}));
    // A missing file gives an empty result that tests false.
    EXPECT_FALSE(RenderedImage::readPNG(env.root() / "missing.png"));
}

// Right to left is decided by layout, so the picture shows what the dump says;
// a switch that is on has its thumb at the leading (left) end.
TEST_F(ViewRendererTest, RightToLeftDrawsWhereTheLayoutPlaces) {
    auto root = colouredBox(CGRect(0, 0, 200, 40), UIColor::white());
    root->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
    auto badge = colouredBox(CGRect(), UIColor::red());
    root->addSubview(badge);
    // In right to left, leading is the right edge, so the badge's x is 200 − 10 − 20 = 170.
    badge->constrain(NSLayoutAttribute::leading, 10);
    badge->constrain(NSLayoutAttribute::top, 5);
    badge->constrain(NSLayoutAttribute::width, 20);
    badge->constrain(NSLayoutAttribute::height, 10);
    auto toggle = std::make_shared<UISwitch>(CGRect(0, 0, 51, 31));
    toggle->onTintColor = UIColor::rgba(0, 0, 1);
    toggle->setOn(true);
    root->addSubview(toggle);

    auto image = ViewRenderer(1).render(*root);
    // The badge began with an empty frame, so render has resolved its constraints by the time it
    // returns.
    EXPECT_EQ(badge->frame(), CGRect(170, 5, 20, 10));
    EXPECT_EQ(inkBounds(image, 1, [](const Pixel& p) { return near(p, kRed); }), badge->frame());
    // The switch is on and right to left, so its white thumb is near x 15 and its blue track near
    // x 40.
    EXPECT_TRUE(near(image.pixel(15, 15), kWhite)) << "thumb at the left";
    EXPECT_TRUE(near(image.pixel(40, 15), kBlue)) << "track at the right";
}

TEST_F(ViewRendererTest, ATransformDrawsTheViewAndItsChildrenMirroredOrMovedAboutItsCentre) {
    struct Case {
        CGAffineTransform transform;
        CGRect ink;
    };
    // The transform acts about the host's centre (30, 20). Scaling x by −1 mirrors the box at 10
    // to 20 to 40 to 50, and the translation moves it by (5, 3). The ink is in points at scale 2.
    for (const auto& c : {Case{CGAffineTransform::identity(), CGRect(10, 10, 10, 10)},
                          Case{CGAffineTransform::makeScale(-1, 1), CGRect(40, 10, 10, 10)},
                          Case{CGAffineTransform::makeTranslation(5, 3), CGRect(15, 13, 10, 10)}}) {
        auto root = colouredBox(CGRect(0, 0, 60, 40), UIColor::white());
        auto host = colouredBox(CGRect(0, 0, 60, 40), UIColor::white());
        host->setTransform(c.transform);
        host->addSubview(colouredBox(CGRect(10, 10, 10, 10), UIColor::red()));
        root->addSubview(host);
        EXPECT_EQ(inkBounds(ViewRenderer(2).render(*root), 2, [](const Pixel& p) { return near(p, kRed); }), c.ink)
            << c.transform.a << "," << c.transform.tx;
    }
}
