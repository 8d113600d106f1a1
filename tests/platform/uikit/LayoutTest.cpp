/*
 * Checks that constraint and stack-view layouts loaded from JSON land where expected on every test
 * device and in both writing directions, and that layout passes run only when needed. Each case
 * gives the root's subviews as layout-file JSON. Screen wraps them in a root view and loads them,
 * identify turns ids into accessibility identifiers, and find looks views up by those identifiers
 * so their frames can be compared with near. Expected frames are written left to right from the
 * superview's size and safe area, and are mirrored for right-to-left unless the case says
 * otherwise.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "UIKitTestFixture.h"
#include "snapshot/TestDevices.h"
#include "uikit/UINavigationController.h"
#include "uikit/UIStackView.h"
#include "uikit/UISwitch.h"
#include "uikit/UITabBarController.h"
#include "uikit/ViewDump.h"

using nlohmann::json;

namespace {
// The place a case expects, from its superview's size and safe area (left to right).
using Expected = std::function<CGRect(const CGSize& size, const UIEdgeInsets& safe)>;

// Expected frames are functions rather than fixed rects, so one case serves every device size and
// safe area it is run on.
struct LayoutCase {
    const char* name;
    // The root's subviews, as a layout file gives them; ids become identifiers.
    json subviews;
    // Identifier of each view checked, and where it goes.
    std::vector<std::pair<std::string, Expected>> expected;
    // Left and right rules do not swap in right-to-left.
    bool mirrors = true;
};

// Walks the JSON tree recursively through "subviews" only, so arranged views inside a stack view
// get identifiers too. With nlohmann's non-const operator[], a missing "properties" object is
// created on write, so views without properties still get one.
void identify(json& object) {
    if (object.contains("id")) object["properties"]["accessibilityIdentifier"] = object["id"];
    if (object.contains("subviews"))
        for (auto& child : object["subviews"]) identify(child);
}

// Searches depth first, checking the view before its subviews, and returns the first match or
// nullptr. If two views share an id, the one met first in that order wins.
UIView::Ptr find(const UIView::Ptr& view, const std::string& id) {
    if (view->accessibilityIdentifier == id) return view;
    for (const auto& child : view->subviews())
        if (auto found = find(child, id)) return found;
    return nullptr;
}

// Compares origin and size within 1e-9 rather than exactly, because expected values such as
// (s.width - 20) / 3 are computed in double and may differ in the last bits from the layout's own
// arithmetic.
bool near(const CGRect& a, const CGRect& b) {
    auto close = [](double x, double y) { return std::abs(x - y) < 1e-9; };
    return close(a.minX(), b.minX()) && close(a.minY(), b.minY()) && close(a.width(), b.width()) && close(a.height(), b.height());
}

// A view's frame in its superview, mirrored for right-to-left.
CGRect mirrored(const CGRect& rect, double width) { return CGRect(width - rect.maxX(), rect.minY(), rect.width(), rect.height()); }

// Builds a fresh list on each call, so no case's JSON is shared between iterations. Worked
// example, "after and under a sibling": the icon ends at 16 + 24 = 40, so the title's leading is
// 40 + 12 = 52. Its top is i.top + 8 + 24 + 4 = i.top + 36, and with trailing 16 its width is
// s.width - 52 - 16 = s.width - 68.
std::vector<LayoutCase> cases() {
    using S = const CGSize&;
    using I = const UIEdgeInsets&;
    // A bottom constant counts upward. In "bottom above the home indicator" the view ends 16 above
    // the safe bottom, so y = s.height - i.bottom - 16 - 54. In "a sibling given later" the text
    // ends 30 above ok.top, which gives a height of s.height - i.top - i.bottom - 50 - 30. In the
    // vertical column, "gone" is hidden and adds neither height nor spacing, so "second" sits at
    // 30 + 8 = 38, the column is 78 tall, and "below" starts 2 lower at i.top + 80.
    return {
        {"edges inside the safe area", json::parse(R"([{"class": "UIView", "id": "a", "layout": {"leading": 20, "trailing": 20, "top": 10, "height": 44}}])"),
         {{"a", [](S s, I i) { return CGRect(20, i.top + 10, s.width - 40, 44); }}}},
        {"leading with a width", json::parse(R"([{"class": "UIView", "id": "a", "layout": {"leading": 16, "width": 100, "top": 0, "height": 10}}])"),
         {{"a", [](S, I i) { return CGRect(16, i.top, 100, 10); }}}},
        {"trailing with a width", json::parse(R"([{"class": "UIView", "id": "a", "layout": {"trailing": 16, "width": 100, "top": 0, "height": 10}}])"),
         {{"a", [](S s, I i) { return CGRect(s.width - 116, i.top, 100, 10); }}}},
        {"bottom above the home indicator",
         json::parse(R"([{"class": "UIView", "id": "a", "layout": {"leading": 20, "trailing": 20, "bottom": 16, "height": 54}}])"),
         {{"a", [](S s, I i) { return CGRect(20, s.height - i.bottom - 70, s.width - 40, 54); }}}},
        {"centred on the superview, moved forward and up",
         json::parse(R"([{"class": "UIView", "id": "a", "layout": {"centerX": {"to": "superview", "constant": 10},
                          "centerY": {"to": "superview", "constant": -50}, "width": 200, "height": 100}}])"),
         {{"a", [](S s, I) { return CGRect(s.width / 2 + 10 - 100, s.height / 2 - 50 - 50, 200, 100); }}}},
        {"edges of the superview, under the bars", json::parse(R"([{"class": "UIView", "id": "a", "layout": {"edges": {"to": "superview"}}}])"),
         {{"a", [](S s, I) { return CGRect(0, 0, s.width, s.height); }}}},
        {"after and under a sibling",
         json::parse(R"([{"class": "UIView", "id": "icon", "layout": {"leading": 16, "top": 8, "width": 24, "height": 24}},
                         {"class": "UIView", "id": "title", "layout": {"leading": {"to": "icon.trailing", "constant": 12}, "trailing": 16,
                          "top": {"to": "icon.bottom", "constant": 4}, "height": 20}}])"),
         {{"icon", [](S, I i) { return CGRect(16, i.top + 8, 24, 24); }},
          {"title", [](S s, I i) { return CGRect(52, i.top + 36, s.width - 68, 20); }}}},
        {"a sibling given later in the file",
         json::parse(R"([{"class": "UIView", "id": "text", "layout": {"leading": 0, "trailing": 0, "top": 0, "bottom": {"to": "ok.top", "constant": 30}}},
                         {"class": "UIView", "id": "ok", "layout": {"leading": 0, "trailing": 0, "bottom": 0, "height": 50}}])"),
         {{"text", [](S s, I i) { return CGRect(0, i.top, s.width, s.height - i.top - i.bottom - 80); }}}},
        {"height from the width", json::parse(R"([{"class": "UIView", "id": "a", "layout": {"leading": 20, "trailing": 20, "top": 0,
                                                   "height": {"to": "self.width", "multiplier": 0.5}}}])"),
         {{"a", [](S s, I i) { return CGRect(20, i.top, s.width - 40, (s.width - 40) / 2); }}}},
        {"left and right stay put", json::parse(R"([{"class": "UIView", "id": "a", "layout": {"left": 10, "width": 50, "top": 0, "height": 10}}])"),
         {{"a", [](S, I i) { return CGRect(10, i.top, 50, 10); }}},
         false},
        {"a row of equal cells",
         json::parse(R"([{"class": "UIStackView", "id": "row", "layout": {"leading": 20, "trailing": 20, "top": 0, "height": 40},
                          "properties": {"axis": "horizontal", "spacing": 10, "distribution": "fillEqually"},
                          "subviews": [{"class": "UIView", "id": "c1"}, {"class": "UIView", "id": "c2"}, {"class": "UIView", "id": "c3"}]}])"),
         {{"c1", [](S s, I) { return CGRect(0, 0, (s.width - 20) / 3, 40); }},
          {"c3", [](S s, I) { return CGRect(2 * (s.width - 20) / 3 + 20, 0, (s.width - 20) / 3, 40); }}}},
        {"a row whose plain view takes what is left",
         json::parse(R"([{"class": "UIStackView", "id": "row", "layout": {"leading": 16, "trailing": 16, "top": 0, "height": 44},
                          "properties": {"spacing": 8, "alignment": "center"},
                          "subviews": [{"class": "UIView", "id": "icon", "layout": {"width": 24, "height": 24}},
                                       {"class": "UIView", "id": "title", "layout": {"height": 20}},
                                       {"class": "UISwitch", "id": "toggle"}]}])"),
         {{"icon", [](S, I) { return CGRect(0, 10, 24, 24); }},
          {"title", [](S s, I) { return CGRect(32, 12, s.width - 32 - 8 - 51, 20); }},
          {"toggle", [](S s, I) { return CGRect(s.width - 51, 6.5, 51, 31); }}}},
        {"a column sized by what it holds, skipping hidden views",
         json::parse(R"([{"class": "UIStackView", "id": "column", "layout": {"leading": 20, "trailing": 20, "top": 0},
                          "properties": {"axis": "vertical", "spacing": 8},
                          "subviews": [{"class": "UIView", "id": "first", "layout": {"height": 30}},
                                       {"class": "UIView", "id": "gone", "layout": {"height": 100}, "properties": {"hidden": true}},
                                       {"class": "UIView", "id": "second", "layout": {"height": 40}}]},
                         {"class": "UIView", "id": "below", "layout": {"leading": 20, "width": 10, "height": 10,
                          "top": {"to": "column.bottom", "constant": 2}}}])"),
         {{"second", [](S s, I) { return CGRect(0, 38, s.width, 40); }},
          {"column", [](S s, I i) { return CGRect(20, i.top, s.width - 40, 78); }},
          {"below", [](S, I i) { return CGRect(20, i.top + 80, 10, 10); }}}},
    };
}

// Hosts one case. Its view comes only from loadView, which builds a nib around the case's
// subviews.
class Screen : public UIViewController {
public:
    // Takes the subviews by value and moves them in, so each Screen owns its own copy of the case
    // JSON.
    explicit Screen(json subviews) : subviews_(std::move(subviews)) {}
    void loadView() override {
        // The root is a plain UIView with id "root" that holds the case's subviews as given.
        json nib = {{"objects", json::array({{{"class", "UIView"}, {"id", "root"}, {"subviews", subviews_}}})}};
        identify(nib["objects"][0]);
        // Passes shared_from_this() as the owner, so a Screen must already be held by a shared_ptr
        // when its view first loads, as make_shared does in the tests.
        auto result = NibLoader::loadNibJSON(nib, shared_from_this(), "case");
        // ASSERT_TRUE inside a void function only returns from loadView. The test goes on, and a
        // failed load then shows up as a view that find cannot locate.
        ASSERT_TRUE(result.ok()) << result.error;
    }

private:
    // The subviews JSON, kept until loadView runs. identify works on the nib copy, not on this.
    json subviews_;
};

// Counts its own layouts and the controller's callbacks.
class CountingScreen : public UIViewController {
public:
    // Both start at 0 and count the controller's callbacks around each layout of its view, so
    // after the first show each is expected to be 1.
    int willLayout = 0, didLayout = 0;
    void viewWillLayoutSubviews() override { ++willLayout; }
    void viewDidLayoutSubviews() override { ++didLayout; }
};
// Records its name in a shared journal each time it is laid out. Several views write to the one
// list, so the journal shows the order in which a pass reaches them.
class OrderView : public UIView {
public:
    OrderView(std::string name, std::shared_ptr<std::vector<std::string>> journal) : name_(std::move(name)), journal_(std::move(journal)) {}
    void layoutSubviews() override {
        UIView::layoutSubviews();
        // Appended after the base layout returns, so an entry means this view's layoutSubviews
        // call happened.
        journal_->push_back(name_);
    }

private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> journal_;
};
}  // namespace

class LayoutTest : public UIKitTest {
protected:
    // Tests switch the current device with TestDevices::use; resetting it here keeps one test's
    // device from carrying into the next.
    ~LayoutTest() override { TestDevices::reset(); }
};

TEST_F(LayoutTest, ConstraintAndStackCasesInBothDirectionsOnEachDevice) {
    // The loop runs every device, then both directions, then every case, building a new screen and
    // window for each so no layout state carries over.
    for (const auto& device : TestDevices::all) {
        TestDevices::use(device);
        for (bool rtl : {false, true}) {
            for (const auto& c : cases()) {
                SCOPED_TRACE(std::string(c.name) + " on " + device.name + (rtl ? ", right to left" : ""));
                auto screen = std::make_shared<Screen>(c.subviews);
                auto window = std::make_shared<UIWindow>(CGRect(CGPoint{}, device.size));
                // Only the window is forced right to left; the views below are expected to take
                // the direction from it.
                if (rtl) window->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
                window->setRootViewController(screen);
                window->makeKeyAndVisible();
                // A dump lays out what is marked, so frames are final before they are read.
                ViewDump::dump(*window);
                for (const auto& [id, expected] : c.expected) {
                    auto view = find(screen->view(), id);
                    ASSERT_TRUE(view) << id;
                    // Expectations use the superview's bounds, so for an arranged view s is the
                    // stack view's size, not the window's. On a 390-wide device, "a row of equal
                    // cells" has a 350-wide row, with cells (350 - 20) / 3 = 110 wide and c3 at
                    // 240.
                    const CGSize area = view->superview()->bounds().size;
                    CGRect want = expected(area, view->superview()->safeAreaInsets());
                    // Mirroring happens within the superview's width. Cases with mirrors false use
                    // left and right rules, which keep their place.
                    if (rtl && c.mirrors) want = mirrored(want, area.width);
                    EXPECT_TRUE(near(view->frame(), want)) << id << " is " << rectText(view->frame()) << ", expected " << rectText(want);
                }
            }
        }
    }
}

TEST_F(LayoutTest, ResizingTheWindowLaysOutEveryLevelAgain) {
    // Starts on the small device, so the loop below first grows the window and ends by shrinking
    // it back to its starting size.
    TestDevices::use(TestDevices::small);
    auto screen = std::make_shared<Screen>(json::parse(R"([{"class": "UIView", "id": "badge",
        "layout": {"trailing": 16, "bottom": 8, "width": 20, "height": 20}}])"));
    auto tabs = std::make_shared<UITabBarController>();
    auto navigation = std::make_shared<UINavigationController>(screen);
    tabs->setViewControllers({navigation});
    auto window = std::make_shared<UIWindow>(CGRect(CGPoint{}, TestDevices::small.size));
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    // A view added straight to the window, beside the controllers' views, that follows the
    // window's size only through its autoresizing mask.
    auto blur = std::make_shared<UIView>(window->bounds());
    blur->autoresizingMask = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
    window->addSubview(blur);
    ViewDump::dump(*window);

    for (const auto& device : {TestDevices::large, TestDevices::middle, TestDevices::small}) {
        SCOPED_TRACE(device.name);
        // Passing the window makes it take the device's size, which marks everything below it for
        // layout again.
        TestDevices::use(device, window.get());
        ASSERT_TRUE(window->hitTest(CGPoint{1, 1}));  // a hit-test lays out first
        const double w = device.size.width, h = device.size.height;
        // The top of the tab bar: the bar sits just above the bottom safe area, and its frame
        // below runs on to the screen's bottom edge.
        const double barTop = h - device.safeArea.bottom - UITabBarController::tabBarHeight;
        EXPECT_EQ(tabs->view()->frame(), CGRect(0, 0, w, h));
        EXPECT_EQ(tabs->tabBar()->frame(), CGRect(0, barTop, w, h - barTop));
        EXPECT_EQ(navigation->view()->frame(), CGRect(0, 0, w, barTop));
        EXPECT_EQ(navigation->navigationBar()->frame(), CGRect(0, device.safeArea.top, w, UINavigationController::barHeight));
        const double top = device.safeArea.top + UINavigationController::barHeight;
        EXPECT_EQ(screen->view()->frame(), CGRect(0, top, w, barTop - top));
        // trailing 16 plus width 20 gives x = w - 36, and bottom 8 plus height 20 gives y = height
        // - 28. The screen's view ends at the tab bar, so its bottom safe inset is expected to be
        // zero here.
        EXPECT_EQ(find(screen->view(), "badge")->frame(), CGRect(w - 36, barTop - top - 28, 20, 20));
        EXPECT_EQ(blur->frame(), CGRect(0, 0, w, h));
    }
}

TEST_F(LayoutTest, ScreensPushedWithoutTheTabBarReachDownToTheHomeIndicator) {
    auto root = std::make_shared<UIViewController>();
    auto tabs = std::make_shared<UITabBarController>();
    auto navigation = std::make_shared<UINavigationController>(root);
    navigation->setNavigationBarHidden(true, false);
    tabs->setViewControllers({navigation});
    auto window = showInWindow(tabs);
    auto list = std::make_shared<UIViewController>();
    list->hidesBottomBarWhenPushed = true;
    navigation->pushViewController(list, false);
    env.runUntilIdle();
    ViewDump::dump(*window);
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    // With the tab bar hidden, the pushed view covers the full 390 by 844 window and keeps the
    // 34-point home-indicator inset at the bottom.
    EXPECT_EQ(list->view()->frame(), CGRect(0, 0, 390, 844));
    EXPECT_EQ(list->view()->safeAreaInsets(), (UIEdgeInsets{59, 0, 34, 0}));

    navigation->popViewController(false);
    env.runUntilIdle();
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    // Back on the root, the view ends at the tab bar: 844 - 34 - 49 = 761. The bar covers the home
    // indicator, so the bottom inset below is 0, while the top stays 59 with the navigation bar
    // hidden.
    EXPECT_EQ(root->view()->frame(), CGRect(0, 0, 390, 844 - 34 - 49));
    EXPECT_EQ(root->view()->safeAreaInsets(), (UIEdgeInsets{59, 0, 0, 0}));
}

TEST_F(LayoutTest, APassLaysOutMarkedViewsTopDownAndCallsTheControllerOnce) {
    auto journal = std::make_shared<std::vector<std::string>>();
    auto screen = std::make_shared<CountingScreen>();
    auto window = showInWindow(screen);
    auto outer = std::make_shared<OrderView>("outer", journal);
    auto inner = std::make_shared<OrderView>("inner", journal);
    outer->addSubview(inner);
    screen->view()->addSubview(outer);
    ViewDump::dump(*window);
    // The parent is laid out before its subview, so the pass goes top down.
    EXPECT_EQ(*journal, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_EQ(screen->willLayout, 1);
    EXPECT_EQ(screen->didLayout, 1);

    // Nothing marked: a dump and a hit-test lay nothing out.
    journal->clear();
    ViewDump::dump(*window);
    window->hitTest(CGPoint{5, 5});
    EXPECT_TRUE(journal->empty());
    EXPECT_EQ(screen->didLayout, 1);

    // Marked many times in a turn: laid out once, by the pass the window queues.
    inner->setNeedsLayout();
    screen->view()->setNeedsLayout();
    inner->setNeedsLayout();
    screen->view()->setNeedsLayout();
    // Marking does not lay out on the spot; nothing runs until the queued pass.
    EXPECT_EQ(screen->didLayout, 1);
    env.runUntilIdle();
    // Only inner was marked among the journal's views, so outer must not be laid out again even
    // though its subview was.
    EXPECT_EQ(*journal, std::vector<std::string>{"inner"});
    // Marking the controller's view four times still gives one more call of each callback.
    EXPECT_EQ(screen->willLayout, 2);
    EXPECT_EQ(screen->didLayout, 2);
}

TEST_F(LayoutTest, ChangingAConstantOrHidingAnArrangedViewMovesItsNeighbours) {
    auto screen = std::make_shared<Screen>(json::parse(R"([{"class": "UIStackView", "id": "row",
        "layout": {"leading": 16, "trailing": 16, "top": 0, "height": 44}, "properties": {"spacing": 8},
        "subviews": [{"class": "UIView", "id": "icon", "layout": {"width": {"constant": 24, "id": "iconWidth"}}},
                     {"class": "UIView", "id": "title"}, {"class": "UIView", "id": "chevron", "layout": {"width": 10}}]}])"));
    auto window = showInWindow(screen);
    ViewDump::dump(*window);
    auto title = find(screen->view(), "title");
    // The title follows the 24-wide icon and the 8-point spacing: 24 + 8 = 32.
    EXPECT_EQ(title->frame().minX(), 32);

    auto icon = find(screen->view(), "icon");
    // The icon's only constraint is the width given in JSON with id "iconWidth".
    ASSERT_EQ(icon->constraints().size(), 1u);
    icon->constraints()[0]->setConstant(0);
    ViewDump::dump(*window);
    // A zero-width icon still takes part in the row, so the spacing stays and the title moves to 0
    // + 8 = 8.
    EXPECT_EQ(title->frame().minX(), 8);

    icon->setHidden(true);
    find(screen->view(), "chevron")->setHidden(true);
    ViewDump::dump(*window);
    // Hidden views drop out along with their spacing, so the title fills the row: 390 - 16 - 16 =
    // 358 wide.
    EXPECT_EQ(title->frame(), CGRect(0, 0, 390 - 32, 44));
}
