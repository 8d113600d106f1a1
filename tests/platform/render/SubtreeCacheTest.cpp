#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "render/SubtreeCache.h"
#include "render/ViewRenderer.h"
#include "support/TestEnvironment.h"
#include "uikit/UIImageView.h"
#include "uikit/UILabel.h"
#include "uikit/UIScreen.h"
#include "uikit/UISwitch.h"
#include "uikit/UITextField.h"

namespace {
// A tab switch as the window draws it: the new screen fades in over the old
// one, both screens with text, an icon, a rounded card, a switch and a field.
class SubtreeCacheTest : public CorvelTest {
protected:
    SubtreeCacheTest() {
        UIScreen::main().reset();
        icon = env.root() / "icon.svg";
        std::ofstream(icon) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                               R"(<circle cx="5" cy="5" r="4" fill="currentColor"/></svg>)";
        root->addSubview(content);
        root->addSubview(colouredBox(CGRect(0, 170, 100, 30), UIColor::rgba(0.9, 0.9, 0.9)));  // the tab bar
        switchTabs();
    }

    // Two fresh screens, the new one starting to fade in over the old.
    void switchTabs() {
        if (from) from->removeFromSuperview();
        if (to) to->removeFromSuperview();
        from = std::make_shared<UIView>(CGRect(0, 0, 100, 170));
        to = std::make_shared<UIView>(CGRect(0, 0, 100, 170));
        content->addSubview(from);
        content->addSubview(to);
        fill(*from, "Home", UIColor::rgba(1, 1, 1));
        fill(*to, "Settings", UIColor::rgba(0.1, 0.2, 0.4));
        to->setAlpha(0);
        UIView::animate(0.3, [&] { to->setAlpha(1); });
    }
    ~SubtreeCacheTest() override { UIScreen::main().reset(); }

    void fill(UIView& screen, const std::string& title, const UIColor& background) {
        screen.setBackgroundColor(background);
        auto label = std::make_shared<UILabel>(CGRect(10.5, 10, 80, 20));
        label->setText(title);
        screen.addSubview(label);
        auto image = std::make_shared<UIImageView>(UIImage("icon", icon, {10, 10}));
        image->setFrame(CGRect(10, 40, 20, 20));
        image->setTintColor(UIColor::rgba(0.8, 0.1, 0.1));
        screen.addSubview(image);
        auto card = colouredBox(CGRect(40.25, 40, 50, 30), UIColor::rgba(0.2, 0.7, 0.3, 0.8));
        card->layer().cornerRadius = 6.5;
        card->setClipsToBounds(true);
        card->addSubview(colouredBox(CGRect(-5, 20, 30, 30), UIColor::rgba(0, 0, 0, 0.5)));
        screen.addSubview(card);
        auto toggle = std::make_shared<UISwitch>(CGRect(10, 80, 0, 0));
        screen.addSubview(toggle);
        auto field = std::make_shared<UITextField>(CGRect(10, 120, 80, 24));
        field->borderStyle = UITextBorderStyle::roundedRect;
        field->placeholder = "Search";
        screen.addSubview(field);
    }
    // The frame as the window draws it, through cache.
    RenderedImage cached() {
        RenderedImage image(200, 400);
        ViewRenderer(2, &cache).draw(*root, image.surface());
        return image;
    }
    RenderedImage straight() { return ViewRenderer(2).render(*root); }

    std::filesystem::path icon;
    std::shared_ptr<UIView> root = colouredBox(CGRect(0, 0, 100, 200), UIColor::rgba(0, 0, 0));
    std::shared_ptr<UIView> content = std::make_shared<UIView>(CGRect(0, 0, 100, 170));
    std::shared_ptr<UIView> from, to;
    SubtreeCache cache;
};
}  // namespace

// Every frame of the fade shows what drawing it all anew shows, while the
// two screens are drawn once and then only put on screen.
TEST_F(SubtreeCacheTest, FadeFramesFromTheCacheEqualFramesDrawnAnew) {
    for (int frame = 0; frame < 20; ++frame) {
        env.advance(1 / 60.0);
        ASSERT_TRUE(samePixels(cached(), straight())) << "frame " << frame;
    }
    // The first frame draws no new screen (still below the visible), so the
    // old one is pictured, then the new one; the last frames, after the fade, draw straight.
    EXPECT_EQ(cache.drawn(), 2u);
    EXPECT_EQ(cache.size(), 0u) << "pictures outlived the fade";
}

// A screen that changes during the fade is drawn anew at the next frame,
// whatever changed in it, in the new screen or the old.
TEST_F(SubtreeCacheTest, AChangeDuringTheFadeIsShownAtTheNextFrame) {
    struct Case {
        const char* name;
        std::function<void(UIView& screen)> change;
    };
    const auto nth = [](UIView& screen, std::size_t index) { return screen.subviews()[index]; };
    const std::vector<Case> cases{
        {"a label's text", [&](UIView& s) { std::static_pointer_cast<UILabel>(nth(s, 0))->setText("Other"); }},
        {"a label's colour", [&](UIView& s) { std::static_pointer_cast<UILabel>(nth(s, 0))->textColor = UIColor::rgba(1, 0, 0); }},
        {"an icon's tint", [&](UIView& s) { nth(s, 1)->setTintColor(UIColor::rgba(0, 0, 1)); }},
        {"an icon's image", [&](UIView& s) { std::static_pointer_cast<UIImageView>(nth(s, 1))->image.reset(); }},
        {"a background", [&](UIView& s) { nth(s, 2)->setBackgroundColor(UIColor::rgba(1, 1, 0)); }},
        {"a corner radius", [&](UIView& s) { nth(s, 2)->layer().cornerRadius = 0; }},
        {"a view moved", [&](UIView& s) { nth(s, 2)->setFrame(CGRect(30, 40, 50, 30)); }},
        {"a view hidden", [&](UIView& s) { nth(s, 2)->setHidden(true); }},
        {"a view's opacity", [&](UIView& s) { nth(s, 2)->setAlpha(0.3); }},
        {"a subview added", [&](UIView& s) { nth(s, 2)->addSubview(colouredBox(CGRect(0, 0, 10, 10), UIColor::rgba(0, 0, 1))); }},
        {"a subview removed", [&](UIView& s) { nth(s, 2)->subviews()[0]->removeFromSuperview(); }},
        {"a switch turned on", [&](UIView& s) { std::static_pointer_cast<UISwitch>(nth(s, 3))->setOn(true); }},
        {"a field's text", [&](UIView& s) { std::static_pointer_cast<UITextField>(nth(s, 4))->setText("typed"); }},
        {"the dark style", [&](UIView& s) { s.overrideUserInterfaceStyle = UIUserInterfaceStyle::dark; }},
        {"the screen's own background", [&](UIView& s) { s.setBackgroundColor(UIColor::rgba(0.5, 0, 0.5)); }},
    };
    for (const bool inNewScreen : {true, false}) {
        for (const auto& c : cases) {
            env.advance(1);  // any fade before has ended
            switchTabs();
            env.advance(0.12);
            const auto before = cached();
            cached();  // drawn from the pictures
            c.change(inNewScreen ? *to : *from);
            const auto after = cached();
            const char* where = inNewScreen ? " in the new screen" : " in the old screen";
            EXPECT_TRUE(samePixels(after, straight())) << c.name << where << " drawn from a stale picture";
            EXPECT_FALSE(samePixels(after, before)) << c.name << where << " changed no pixel: the case shows nothing";
        }
    }
}

// A screen that changes at every frame (a clock, a playing animation) would
// be pictured anew each time for nothing: it is drawn straight until it rests.
TEST_F(SubtreeCacheTest, AScreenChangingEveryFrameIsDrawnStraightUntilItRests) {
    auto clock = std::static_pointer_cast<UILabel>(to->subviews()[0]);
    env.advance(0.05);
    cached();
    for (int frame = 0; frame < 6; ++frame) {
        env.advance(0.01);
        clock->setText("0:0" + std::to_string(frame));
        ASSERT_TRUE(samePixels(cached(), straight())) << "frame " << frame;
    }
    EXPECT_LE(cache.drawn(), 3u) << "a picture drawn at every frame";
    const auto pictured = cache.drawn();
    for (int frame = 0; frame < 3; ++frame) {
        env.advance(0.01);
        ASSERT_TRUE(samePixels(cached(), straight())) << "resting frame " << frame;
    }
    EXPECT_EQ(cache.drawn(), pictured + 1) << "the screen at rest was not pictured again, once";
}

// A small view fading (a button) among others is drawn straight, as are its
// siblings: a picture the frame's size would cost more to put on screen.
TEST_F(SubtreeCacheTest, ASmallFadingViewIsNotPictured) {
    env.advance(1);  // the tab switch is over
    auto card = to->subviews()[2];
    card->setAlpha(0);
    UIView::animate(0.3, [&] { card->setAlpha(1); });
    for (int frame = 0; frame < 5; ++frame) {
        env.advance(0.05);
        ASSERT_TRUE(samePixels(cached(), straight())) << "frame " << frame;
    }
    EXPECT_EQ(cache.drawn(), 0u);
}

// Pictures' memory is used again by the next fade: a screen drawing less
// than the one before it (no background) shows nothing of that one.
TEST_F(SubtreeCacheTest, ThePicturesOfTheNextFadeShowNothingOfTheLast) {
    for (int frame = 0; frame < 30; ++frame) {
        env.advance(1 / 60.0);
        cached();
    }
    switchTabs();
    to->setBackgroundColor(std::nullopt);
    for (int frame = 0; frame < 10; ++frame) {
        env.advance(1 / 60.0);
        ASSERT_TRUE(samePixels(cached(), straight())) << "frame " << frame;
    }
    EXPECT_EQ(cache.drawn(), 4u);
}
