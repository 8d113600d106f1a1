// The drop-down list, the page dots, scrolling a rect into view, popping to a
// screen, and links in text views.
#include <gtest/gtest.h>

#include "UIKitTestFixture.h"
#include "uikit/DropDown.h"
#include "uikit/DropDownCell.h"
#include "uikit/UINavigationController.h"
#include "uikit/UIPageControl.h"
#include "uikit/UIScrollView.h"
#include "uikit/UITextView.h"
#include "uikit/URLOpener.h"

namespace {
class ListsAndPagesTest : public UIKitTest {
protected:
    // Every test shares this 390 by 844 window, which is made key in the constructor, and adds its
    // views straight to it.
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
    ListsAndPagesTest() { window->makeKeyAndVisible(); }
};

// Three options under a field at y 100...150; every row style and choice recorded.
struct Picker {
    // The anchor's bottom edge is at y 150, where the list is expected to start.
    std::shared_ptr<UIView> anchor = std::make_shared<UIView>(CGRect(20, 100, 300, 50));
    std::shared_ptr<DropDown> list = std::make_shared<DropDown>();
    std::vector<std::string> configured;
    std::vector<std::pair<int, std::string>> chosen;
    int cancelled = 0;

    // The callbacks capture this, so a Picker must stay where it was built for as long as the list
    // can call them.
    explicit Picker(UIWindow& window) {
        // Adding the anchor to the window gives the list a window to hang from; a DropDown whose
        // anchor has none does not show.
        window.addSubview(anchor);
        list->anchorView = anchor;
        list->setRowHeight(48);
        list->customCellConfiguration = [this](int index, const std::string& option, UITableViewCell&) {
            configured.push_back(std::to_string(index) + ":" + option);
        };
        list->selectionAction = [this](int index, const std::string& option) { chosen.emplace_back(index, option); };
        list->cancelAction = [this] { ++cancelled; };
        list->setDataSource({"Connection", "Account", "Other"});
    }
};
}  // namespace

TEST_F(ListsAndPagesTest, DropDownHangsFromItsAnchorAndHearsTheChoice) {
    Picker picker(*window);
    picker.list->show();
    ASSERT_TRUE(picker.list->isShown());
    const auto& list = *picker.list->listView();
    // The list's top-left is at the anchor's bottom-left corner (20, 150), its width is the
    // anchor's 300, and its height is three rows: 3 × 48 = 144.
    EXPECT_EQ(CGRect(list.convert(CGPoint{}, window.get()), list.bounds().size), CGRect(20, 150, 300, 3 * 48));
    auto third = std::dynamic_pointer_cast<DropDownCell>(picker.list->tableView()->cellForRow({0, 2}));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->label()->text(), "Other");
    // The configuration callback was called for row 2 with its option, so custom setup sees both
    // the index and the text.
    EXPECT_EQ(picker.configured.back(), "2:Other");

    // A finger on the second row, through hit-testing.
    window->tap(CGPoint{100, 150 + 48 + 20});
    // y = 218 falls in the second row, which spans 198 to 246.
    EXPECT_EQ(picker.chosen, (std::vector<std::pair<int, std::string>>{{1, "Account"}}));
    EXPECT_FALSE(picker.list->isShown());
    EXPECT_EQ(picker.cancelled, 0);

    // Outside the list the tap closes it and chooses nothing.
    picker.list->show();
    // y = 600 is below the list, which ends at 150 + 144 = 294.
    window->tap(CGPoint{100, 600});
    EXPECT_FALSE(picker.list->isShown());
    EXPECT_EQ(picker.cancelled, 1);
    EXPECT_EQ(picker.chosen.size(), 1u);
}

TEST_F(ListsAndPagesTest, DropDownStopsAboveTheBottomInsetAndNeedsAWindow) {
    Picker picker(*window);
    // Moved so its bottom is at 750, leaving the list little room before the window's bottom.
    picker.anchor->setFrame(CGRect(20, 700, 300, 50));
    picker.list->show();
    // 844 - 750 leaves room for one row and a bit: the list scrolls the rest.
    const auto& list = *picker.list->listView();
    EXPECT_EQ(list.convert(CGPoint{0, list.bounds().height()}, window.get()).y, window->safeAreaRect().maxY());

    Picker loose(*window);
    // Without a window for the anchor, show() does nothing, as isShown() confirms.
    loose.anchor->removeFromSuperview();
    loose.list->show();
    EXPECT_FALSE(loose.list->isShown());
}

TEST_F(ListsAndPagesTest, PageDotsKeepTheCurrentPageInRangeAndMirrorRightToLeft) {
    auto dots = std::make_shared<UIPageControl>(CGRect(0, 0, 100, 24));
    // With no pages, any current page falls back to 0.
    dots->setCurrentPage(2);
    EXPECT_EQ(dots->currentPage(), 0);
    dots->setNumberOfPages(3);
    // Out-of-range values are clamped to the last page: 7 becomes 2 when there are 3 pages.
    dots->setCurrentPage(7);
    EXPECT_EQ(dots->currentPage(), 2);
    // Shrinking the page count pulls the current page into the new range, from 2 to 1.
    dots->setNumberOfPages(2);
    EXPECT_EQ(dots->currentPage(), 1);
    EXPECT_LT(dots->dotRect(0).minX(), dots->dotRect(1).minX());
    dots->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
    EXPECT_GT(dots->dotRect(0).minX(), dots->dotRect(1).minX());
}

TEST_F(ListsAndPagesTest, ScrollRectToVisibleMovesTheLeastAndStaysInTheContent) {
    struct Case {
        const char* name;
        CGPoint start;
        CGRect rect;
        CGPoint expected;
    };
    const std::vector<Case> cases{
        {"already in view", {0, 0}, CGRect(10, 10, 50, 50), {0, 0}},
        {"next page", {0, 0}, CGRect(390, -44, 390, 500), {390, 0}},
        {"back a page", {780, 0}, CGRect(390, 0, 390, 500), {390, 0}},
        {"partly right", {0, 0}, CGRect(300, 0, 200, 100), {110, 0}},
        {"past the end", {0, 0}, CGRect(1500, 0, 390, 500), {780, 0}},
    };
    // The pager is 390 wide with 1170 of content, so offsets run from 0 to 780. "partly right"
    // moves just far enough for the rect's right edge, 500, to show: 500 - 390 = 110. "past the
    // end" is clamped to 780, and in "next page" the y of -44 is held at 0 because the content is
    // no taller than the view.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pager = std::make_shared<UIScrollView>(CGRect(0, 0, 390, 500));
        pager->contentSize = CGSize{3 * 390, 500};
        pager->setContentOffset(c.start);
        pager->scrollRectToVisible(c.rect, false);
        EXPECT_EQ(pager->contentOffset(), c.expected);
    }
}

TEST_F(ListsAndPagesTest, PopToAScreenLeavesItOnTopAndIgnoresStrangers) {
    auto journal = std::make_shared<std::vector<std::string>>();
    auto first = std::make_shared<JournalController>("first", journal);
    auto second = std::make_shared<JournalController>("second", journal);
    auto third = std::make_shared<JournalController>("third", journal);
    auto navigation = std::make_shared<UINavigationController>(first);
    window->setRootViewController(navigation);
    navigation->pushViewController(second, false);
    navigation->pushViewController(third, false);
    env.runUntilIdle();

    // A controller that is not on the stack pops nothing and returns an empty list.
    EXPECT_TRUE(navigation->popToViewController(std::make_shared<UIViewController>(), true).empty());
    auto popped = navigation->popToViewController(first, true);
    // The pop is animated, so time moves on by one transition for the appearance callbacks to run.
    env.advance(UIViewController::transitionDuration);
    EXPECT_EQ(popped, (std::vector<UIViewController::Ptr>{second, third}));
    EXPECT_EQ(navigation->topViewController(), first);
    ASSERT_GE(journal->size(), 2u);
    // Only the last two entries are compared, because pushing and setting up the stack wrote
    // earlier ones.
    EXPECT_EQ(std::vector<std::string>(journal->end() - 2, journal->end()),
              (std::vector<std::string>{"third.didDisappear", "first.didAppear"}));
}

TEST_F(ListsAndPagesTest, ATapOnALinkOfAReadOnlyTextViewOpensIt) {
    // The renderer sets the text behind this seam; here the left of the view
    // is "Read more " (bytes 0 to 9) and the rest the linked words.
    setTextViewLocator([](const UITextView&, const CGPoint& point) -> std::optional<std::size_t> {
        // Byte 0 lies in "Read more ", and byte 12 lies inside "privacy policy", which starts at
        // byte 10.
        return point.x < 100 ? 0 : 12;
    });
    auto opener = std::make_shared<RecordingURLOpener>();
    UIApplication::shared().setURLOpener(opener);
    auto text = std::make_shared<UITextView>(CGRect(0, 100, 390, 100));
    AttributedString body("Read more ");
    TextAttributes link;
    link.link = "https://corvel.test/privacy";
    body.append("privacy policy", link);
    text->setAttributedText(body);
    window->addSubview(text);

    // Byte 0 is in the plain text, so no link is opened.
    window->tap(CGPoint{50, 120});
    EXPECT_TRUE(opener->opened().empty());
    // An editable view takes the tap as a caret, not as a link.
    window->tap(CGPoint{150, 120});
    EXPECT_TRUE(opener->opened().empty());
    // Only a read-only text view turns a tap on linked text into a call on the application's URL
    // opener.
    text->isEditable = false;
    window->tap(CGPoint{150, 120});
    ASSERT_EQ(opener->opened().size(), 1u);
    EXPECT_EQ(opener->opened()[0].absoluteString(), "https://corvel.test/privacy");
    // The locator is global, so clearing it keeps later tests from inheriting this one.
    setTextViewLocator({});
}
