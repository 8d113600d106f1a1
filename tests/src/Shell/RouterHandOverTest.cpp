/*
 * Checks the router when it replaces the window's root: a rebuild of a shown tab bar runs a 0.3 s
 * fade on the window's layer, and with no tab texts stored the tabs get empty titles but still
 * have their images.
 */
#include "ShellFixture.h"
#include "uikit/CAAnimation.h"

using RouterHandOverTest = ShellTest;

TEST_F(RouterHandOverTest, RebuiltRootCrossDissolvesInAThirdOfASecond) {
    Router::shared().rootTabBarScreenVCWithIndex(1);
    env.advance(1);
    Router::shared().rebuildRoot(UISemanticContentAttribute::forceRightToLeft);

    auto transition = std::dynamic_pointer_cast<CATransition>(Router::shared().window->layer().animation(kCATransition));
    ASSERT_TRUE(transition);
    EXPECT_EQ(transition->type, kCATransitionFade);
    EXPECT_DOUBLE_EQ(transition->duration, 0.3);
}

TEST_F(RouterHandOverTest, TabTextsMissingFromTheStoreGiveEmptyTitles) {
    Router::shared().rootTabBarScreenVCWithIndex(0);
    auto tabs = tabBar();
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->viewControllers().size(), 2u);
    for (const auto& tab : tabs->viewControllers()) {
        // value_or("(none)") tells a missing title from an empty one, so the title must be set and
        // empty.
        EXPECT_EQ(tab->tabBarItem()->title.value_or("(none)"), "");
        EXPECT_TRUE(tab->tabBarItem()->image);  // the images do not depend on the texts
    }
}
