/*
 * Tests for the toolkit's view tree: frame, bounds and centre derived from one another, moving
 * subviews between parents, finding the window and the interface style through the tree,
 * appearance proxies, and the text dump of a tree. Each case runs on UIKitTest, which resets the
 * application, the appearance values and the screen before and after it, so a proxy value or
 * screen style set in one case does not reach the next.
 */
#include <gtest/gtest.h>

#include "UIKitTestFixture.h"
#include "uikit/UIButton.h"
#include "uikit/UILabel.h"
#include "uikit/UITextField.h"
#include "uikit/ViewDump.h"

// Adds nothing to UIKitTest; the cases only need its per-case reset.
class ViewTreeTest : public UIKitTest {};

TEST_F(ViewTreeTest, FrameBoundsAndCentreStayConsistent) {
    auto view = std::make_shared<UIView>(CGRect(10, 20, 100, 50));
    // The centre is the origin plus half the size: (10 + 100/2, 20 + 50/2) = (60, 45). The bounds
    // keep the size with a zero origin.
    EXPECT_EQ(view->center(), (CGPoint{60, 45}));
    EXPECT_EQ(view->bounds(), CGRect(0, 0, 100, 50));
    view->setCenter(CGPoint{100, 100});
    // Moving the centre keeps the size, so the origin becomes (100 - 100/2, 100 - 50/2) = (50,
    // 75).
    EXPECT_EQ(view->frame(), CGRect(50, 75, 100, 50));
    auto b = view->bounds();
    b.size = CGSize{40, 40};
    // Resizing through bounds keeps the centre at (100, 100), so the origin is 100 - 40/2 = 80 on
    // both axes.
    view->setBounds(b);
    EXPECT_EQ(view->frame(), CGRect(80, 80, 40, 40));
}

TEST_F(ViewTreeTest, SubviewsMoveBetweenParentsAndAreFoundByTag) {
    auto a = std::make_shared<UIView>();
    auto b = std::make_shared<UIView>();
    auto child = std::make_shared<UIView>();
    child->setTag(7);
    a->addSubview(child);
    EXPECT_EQ(a->viewWithTag(7), child);
    // Adding child to b takes it out of a first, so a view has at most one superview.
    b->addSubview(child);
    EXPECT_TRUE(a->subviews().empty());
    EXPECT_EQ(child->superview(), b);
    // viewWithTag searches only the receiver's own subtree, so a no longer finds tag 7 after the
    // move.
    EXPECT_EQ(a->viewWithTag(7), nullptr);
    child->removeFromSuperview();
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_TRUE(b->subviews().empty());
}

TEST_F(ViewTreeTest, WindowIsFoundThroughTheTreeAndOverrideStyleResolvesColours) {
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
    auto view = std::make_shared<UIView>();
    window->addSubview(view);
    EXPECT_EQ(view->window(), window);
    // The first colour is the one used in light style and the second the one used in dark, as the
    // checks below show.
    UIColor dynamic(RGBA{1, 1, 1, 1}, RGBA{0, 0, 0, 1});
    // With no override anywhere, the style comes from the screen's system style, which is light
    // after the fixture's reset.
    EXPECT_EQ(view->traitCollection().userInterfaceStyle, UIUserInterfaceStyle::light);
    window->overrideUserInterfaceStyle = UIUserInterfaceStyle::dark;
    // The window's override reaches its subview through the trait collection, so the dark colour,
    // black, is chosen.
    EXPECT_EQ(dynamic.resolved(view->traitCollection().userInterfaceStyle), (RGBA{0, 0, 0, 1}));
    UIScreen::main().setSystemInterfaceStyle(UIUserInterfaceStyle::dark);
    window->overrideUserInterfaceStyle = UIUserInterfaceStyle::light;
    // The window's override beats the screen's system style even when the two differ.
    EXPECT_EQ(view->traitCollection().userInterfaceStyle, UIUserInterfaceStyle::light);
}

TEST_F(ViewTreeTest, AppearanceProxyOfTheMostDerivedClassWinsUnlessTheViewSetsItsOwn) {
    // Proxy values are kept per class; UIView's applies to any subclass that has no proxy of its
    // own.
    UIView::appearance<UIView>().semanticContentAttribute = UISemanticContentAttribute::forceRightToLeft;
    UIView::appearance<UIButton>().semanticContentAttribute = UISemanticContentAttribute::forceLeftToRight;
    UIView plain;
    UIButton button;
    UILabel label;
    EXPECT_EQ(plain.semanticContentAttribute(), UISemanticContentAttribute::forceRightToLeft);
    // UILabel has no proxy, so it falls back to UIView's right-to-left value.
    EXPECT_EQ(label.semanticContentAttribute(), UISemanticContentAttribute::forceRightToLeft);
    EXPECT_EQ(button.semanticContentAttribute(), UISemanticContentAttribute::forceLeftToRight);
    label.setSemanticContentAttribute(UISemanticContentAttribute::forceLeftToRight);
    // A value set on the instance beats every proxy.
    EXPECT_EQ(label.semanticContentAttribute(), UISemanticContentAttribute::forceLeftToRight);
    EXPECT_EQ(plain.effectiveUserInterfaceLayoutDirection(), UIUserInterfaceLayoutDirection::rightToLeft);
}

TEST_F(ViewTreeTest, DumpIsDeterministicAndShowsClassesFramesTextsAndStates) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 200, 100));
    root->setBackgroundColor(UIColor::rgba(1, 0, 0, 1));
    auto label = std::make_shared<UILabel>(CGRect(10, 10, 100, 20));
    label->setText("Hello");
    label->textColor = UIColor::white();
    auto button = std::make_shared<UIButton>(CGRect(10, 40, 100, 30));
    button->setTitle("Go");
    button->setEnabled(false);
    root->addSubview(label);
    root->addSubview(button);
    auto dump = ViewDump::dump(*root);
    // Children are listed in the order they were added, indented two spaces per level, with
    // colours as #RRGGBBAA. The label's font and the button's title colour are defaults that this
    // case never sets.
    EXPECT_EQ(dump,
              "UIView frame=(0,0,200,100) background=#FF0000FF\n"
              "  UILabel frame=(10,10,100,20) text=\"Hello\" font=.SFUI-Regular 17 color=#FFFFFFFF\n"
              "  UIButton frame=(10,40,100,30) enabled=false title=\"Go\" titleColor=#007AFFFF\n");
    // A second dump of the unchanged tree must match byte for byte.
    EXPECT_EQ(dump, ViewDump::dump(*root));
}
