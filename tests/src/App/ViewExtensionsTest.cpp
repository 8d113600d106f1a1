/*
 * Tests the UI helpers on views and controllers: the alert and action-sheet helpers with their
 * blur overlay, the border and corner helpers on the layer, the loading overlay placed over a
 * view, and label line spacing. The fixture supplies a window and a clock. env.advance moves
 * animations forward and env.runUntilIdle drains deferred work, so each assertion is timed against
 * those calls. blurCount walks the view tree and counts blur views by their tag.
 */
#include <gtest/gtest.h>

#include "App/ProgressOverlay.h"
#include "App/UILabelExtension.h"
#include "App/UIViewControllerExtension.h"
#include "App/UIViewExtension.h"
#include "App/ViewController.h"
#include "AppUITestFixture.h"

class ViewExtensionsTest : public AppUITest {
protected:
    // Counts every view in the subtree whose tag equals blurViewTag, the root included, by
    // depth-first recursion. A root with one blur child and one blur grandchild gives 2.
    int blurCount(UIView& view) {
        int n = view.tag() == blurViewTag ? 1 : 0;
        for (auto& child : view.subviews()) n += blurCount(*child);
        return n;
    }
};

TEST_F(ViewExtensionsTest, AlertBlursTheScreenUntilOkFadesItOut) {
    auto screen = std::make_shared<ViewController>();
    auto window = showInWindow(screen);
    showAlert(*screen, "Title", "Message");
    // showAlert defers presenting, so nothing is presented right after the call. Only runUntilIdle
    // lets the presentation happen.
    EXPECT_EQ(screen->presentedViewController(), nullptr);  // deferred
    env.runUntilIdle();
    auto alert = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->preferredStyle(), UIAlertControllerStyle::alert);
    auto blur = screen->view()->viewWithTag(blurViewTag);
    ASSERT_TRUE(blur);
    // The blur covers the whole screen view: its frame equals the view's bounds.
    EXPECT_EQ(blur->frame(), screen->view()->bounds());
    env.advance(0.3);
    // 0.3 seconds after presenting, the blur's on-screen alpha is 0.97.
    EXPECT_DOUBLE_EQ(blur->presentationAlpha(), 0.97);

    ASSERT_TRUE(alert->tapAction("OK"));
    // The blur is still there a hundredth of a second before transitionDuration + 0.7 and gone
    // right after. This pins its removal to the dismissal transition plus a 0.7-second fade.
    env.advance(UIViewController::transitionDuration + 0.69);
    EXPECT_TRUE(screen->view()->viewWithTag(blurViewTag));
    env.advance(0.01);
    EXPECT_EQ(screen->view()->viewWithTag(blurViewTag), nullptr);
}

TEST_F(ViewExtensionsTest, LeavingTheScreenFadesTheBlurOutAndOneRemovalTakesOneBlur) {
    auto screen = std::make_shared<ViewController>();
    auto window = showInWindow(screen);
    // Two blurs are added and a single removal takes only one of them, so one is left once the
    // animations settle.
    addBlur(*screen);
    addBlur(*screen);
    removeBlur(*screen);
    env.advance(1);
    EXPECT_EQ(blurCount(*screen->view()), 1);
    window->setRootViewController(std::make_shared<UIViewController>());  // the screen disappears
    // Within a second of the screen disappearing, the remaining blur has faded out and been
    // removed.
    env.advance(1);
    EXPECT_EQ(blurCount(*screen->view()), 0);
    removeBlur(*screen);  // nothing left: nothing happens
}

TEST_F(ViewExtensionsTest, ActionAlertReportsTheTappedIndexInArrayOrder) {
    auto screen = std::make_shared<ViewController>();
    auto window = showInWindow(screen);
    std::vector<int> tapped;
    for (int i = 0; i < 3; ++i) {
        // Each round taps a different action. The callback receives that action's index in the
        // order the array listed it, whatever the action's style.
        showActionAlert(*screen, "T", "M", UIAlertControllerStyle::actionSheet,
                        {{UIAlertActionStyle::defaultStyle, "A"}, {UIAlertActionStyle::destructive, "B"}, {UIAlertActionStyle::cancel, "C"}},
                        [&](int index) { tapped.push_back(index); });
        auto alert = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
        ASSERT_TRUE(alert);
        // The cancel action is still at index 2, so actions keep the array's order.
        EXPECT_EQ(alert->actions()[2]->style, UIAlertActionStyle::cancel);
        // Unlike showAlert, the action alert puts no blur on the screen and is presented at once,
        // without runUntilIdle.
        EXPECT_EQ(screen->view()->viewWithTag(blurViewTag), nullptr);
        alert->tapAction(size_t(i));
        // Gives the dismissal time to run before the next round presents again.
        env.advance(0.3);
    }
    EXPECT_EQ(tapped, (std::vector<int>{0, 1, 2}));
}

TEST_F(ViewExtensionsTest, BorderAndLayoutPropertiesLiveInTheLayer) {
    UIView view;
    setBorder(view, UIColor::named("borderColor"), 8, 1);
    EXPECT_TRUE(view.layer().masksToBounds);
    EXPECT_EQ(view.layer().borderColor, light("borderColor"));
    setBorder(view, std::nullopt, 4, 2);
    // A null colour clears the layer's border colour, and borderColorIB then reads back as empty.
    EXPECT_FALSE(view.layer().borderColor);
    EXPECT_FALSE(borderColorIB(view));

    setCornerRadius(view, 0);
    // masksToBounds follows the corner radius: off at 0 and on at 6.
    EXPECT_FALSE(view.layer().masksToBounds);
    setCornerRadius(view, 6);
    EXPECT_TRUE(view.layer().masksToBounds);
    setBorderColorIB(view, UIColor::rgba(0, 1, 0, 1));
    EXPECT_EQ(borderColorIB(view), UIColor::rgba(0, 1, 0, 1));
}

TEST_F(ViewExtensionsTest, LoadingOverlayTakesTheViewsOffsetAndResetsIt) {
    auto parent = std::make_shared<UIView>(CGRect(0, 0, 400, 800));
    auto child = std::make_shared<UIView>(CGRect(100, 100, 100, 100));
    parent->addSubview(child);
    showLoading(*child, true);
    auto& overlay = ProgressOverlay::shared();
    EXPECT_TRUE(overlay.isVisible());
    // The offset is the child's centre in the parent minus the parent's centre. That is (150,150)
    // − (200,400), which gives (−50,−250).
    EXPECT_EQ(overlay.offsetFromCenter(), (CGPoint{150 - 200, 150 - 400}));
    showLoading(*child, false);
    EXPECT_FALSE(overlay.isVisible());
    // Hiding the overlay resets the offset to none.
    EXPECT_FALSE(overlay.offsetFromCenter());
}

TEST_F(ViewExtensionsTest, LineSpacingRestylesTheWholeTextAndSkipsALabelWithoutText) {
    UILabel empty;
    setLineSpacing(empty, 1.2, 1.2);
    // A label with no text gets no attributed text at all.
    EXPECT_FALSE(empty.attributedText());

    UILabel label;
    label.setText("Two\nlines");
    label.textAlignment = NSTextAlignment::center;
    label.font = UIFont("Roboto-Regular", 15);
    setLineSpacing(label, 1.2, 1.2);
    ASSERT_TRUE(label.attributedText());
    EXPECT_EQ(label.attributedText()->string(), "Two\nlines");
    // Every run carries the spacing together with the label's own alignment, font name and size,
    // so styling set before the call is kept across the whole text.
    for (const auto& run : label.attributedText()->runs()) {
        EXPECT_EQ(run.attributes.lineSpacing, 1.2);
        EXPECT_EQ(run.attributes.alignment, NSTextAlignment::center);
        EXPECT_EQ(run.attributes.fontName, "Roboto-Regular");
        EXPECT_EQ(run.attributes.fontSize, 15);
    }
    EXPECT_DOUBLE_EQ(label.lineHeightMultiple, 1.2);
}
