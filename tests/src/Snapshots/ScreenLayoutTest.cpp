#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "Main/MainVC.h"
#include "ShellScreenTest.h"
#include "Settings/SettingsPages.h"
#include "Settings/SettingsVC.h"
#include "Shell/MainTabBarVC.h"
#include "Shell/Router.h"
#include "uikit/DropDown.h"
#include "uikit/NSLayoutConstraint.h"
#include "uikit/UILabel.h"
#include "uikit/UINavigationController.h"
#include "window/LiveWindow.h"
#include "snapshot/SnapshotTester.h"
#include "uikit/UINavigationBar.h"
#include "uikit/UIScreen.h"
#include "uikit/UIScrollView.h"
#include "uikit/UITabBar.h"
#include "uikit/UIViewController.h"
#include "uikit/ViewDump.h"

namespace {
// The upright box of what the view shows, in window coordinates: a mirrored
// view's bounds origin lands on its right edge; a scrolled view shows its
// bounds, not its content's origin.
CGRect inWindow(const UIView& view) {
    const CGRect bounds = view.bounds();
    const CGPoint a = view.convert(bounds.origin, nullptr);
    const CGPoint b = view.convert(CGPoint{bounds.maxX(), bounds.maxY()}, nullptr);
    return CGRect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

bool overlaps(const CGRect& a, const CGRect& b) {
    return std::min(a.maxX(), b.maxX()) > std::max(a.minX(), b.minX()) && std::min(a.maxY(), b.maxY()) > std::max(a.minY(), b.minY());
}

CGRect intersection(const CGRect& a, const CGRect& b) {
    const double x = std::max(a.minX(), b.minX()), y = std::max(a.minY(), b.minY());
    return CGRect(x, y, std::max(0.0, std::min(a.maxX(), b.maxX()) - x), std::max(0.0, std::min(a.maxY(), b.maxY()) - y));
}

bool inside(const CGRect& outer, const CGRect& inner) {
    constexpr double slack = 1e-6;
    return inner.minX() >= outer.minX() - slack && inner.maxX() <= outer.maxX() + slack && inner.minY() >= outer.minY() - slack &&
           inner.maxY() <= outer.maxY() + slack;
}

std::string nameOf(const UIView& view) {
    if (auto controller = view.viewController()) return controller->className() + "'s view";
    return view.className() + (view.accessibilityIdentifier.empty() ? "" : " " + view.accessibilityIdentifier);
}

// Whether the view and every view above it take touches.
bool touchable(const UIView& view) {
    for (const UIView* v = &view; v; v = v->superview().get())
        if (!v->isUserInteractionEnabled || v->isHidden() || v->alpha() < 0.01) return false;
    return true;
}

// The screen a view belongs to.
const UIViewController* owner(const UIView& view) {
    for (const UIView* v = &view; v; v = v->superview().get())
        if (auto controller = v->viewController()) return controller.get();
    return nullptr;
}

bool inDropDown(const UIView& view) {
    for (const UIView* v = &view; v; v = v->superview().get())
        if (dynamic_cast<const DropDown*>(v)) return true;
    return false;
}

bool visible(const UIView& view) {
    for (const UIView* v = &view; v; v = v->superview().get())
        if (v->isHidden() || v->alpha() < 0.01) return false;
    return true;
}

// What lies where it must not: a screen's view outside its container or
// under a bar; a screen's content under the status bar, the home indicator
// or a bar. Containers' own views and bars are not content. A screen
// presented over others lies above their bars, not under them. On the top
// screen, a control a finger cannot reach for another view above it, and a
// label whose text needs more room than it has or that a clipping view
// above cuts.
class FaultFinder {
public:
    explicit FaultFinder(UIWindow& window) : window_(window) {
        ViewDump::dump(window);
        for (size_t layer = 0; layer < window.subviews().size(); ++layer) collectBars(*window.subviews()[layer], layer);
    }

    std::vector<std::string> find() {
        for (size_t layer = 0; layer < window_.subviews().size(); ++layer)
            visit(*window_.subviews()[layer], false, layer, inWindow(window_), inWindow(window_));
        return faults_;
    }

private:
    void collectBars(const UIView& view, size_t layer) {
        if (view.isHidden()) return;
        if (dynamic_cast<const UINavigationBar*>(&view) || dynamic_cast<const UITabBar*>(&view)) bars_.push_back({&view, layer});
        for (const auto& child : view.subviews()) collectBars(*child, layer);
    }

    // clip: the part of the window a scroll view above shows; content scrolled
    // past it is out of sight, not under a bar.
    // cut: what the clipping views above let show, scrolling aside.
    // reach: the part of the window the nearest scroll view above shows at
    // some offset; what lies past it (a pager's page taller than the pager)
    // is drawn over its neighbours or never seen.
    void visit(const UIView& view, bool content, size_t layer, CGRect clip, CGRect cut, std::optional<CGRect> reach = std::nullopt) {
        if (view.isHidden() || view.bounds().width() <= 0 || view.bounds().height() <= 0) return;
        if (std::any_of(bars_.begin(), bars_.end(), [&](const Bar& bar) { return bar.view == &view; })) return;
        const CGRect place = intersection(inWindow(view), clip);
        if (place.width() <= 0 || place.height() <= 0) return;
        auto controller = view.viewController();
        if (controller) {
            auto container = view.superview();
            if (container && !inside(CGRect(CGPoint{}, container->bounds().size), view.frame()))
                faults_.push_back(nameOf(view) + " " + rectText(view.frame()) + " lies outside its container " + rectText(container->bounds()));
            content = controller->children().empty();
        } else if (content && !inside(window_.safeAreaRect(), place) && place != inWindow(window_)) {  // a backdrop dims it all
            faults_.push_back(nameOf(view) + " " + rectText(place) + " lies outside the safe area " + rectText(window_.safeAreaRect()));
        }
        for (const auto& bar : bars_)
            if (bar.layer >= layer && (content || controller) && !bar.view->isDescendant(view) && overlaps(place, inWindow(*bar.view)))
                faults_.push_back(nameOf(view) + " " + rectText(place) + " lies under " + nameOf(*bar.view) + " " +
                                  rectText(inWindow(*bar.view)));
        if (content && layer + 1 == window_.subviews().size()) {
            checkCovered(view, place);
            checkCut(view, clip, cut);
            if (reach && visible(view) && !inside(*reach, inWindow(view)))
                faults_.push_back(nameOf(view) + " " + rectText(inWindow(view)) + " lies past what its scroll view shows " +
                                  rectText(*reach));
        }
        if (auto scroll = dynamic_cast<const UIScrollView*>(&view)) {
            clip = place;
            reach = scrollReach(*scroll);
        } else if (view.clipsToBounds()) {
            cut = intersection(cut, inWindow(view));
        }
        for (const auto& child : view.subviews()) visit(*child, content, layer, clip, cut, reach);
    }

    // Where the scroll view's content can be seen, in window coordinates:
    // its bounds at every offset it scrolls to.
    static CGRect scrollReach(const UIScrollView& scroll) {
        const UIEdgeInsets inset = scroll.contentInset;
        const CGSize size = scroll.bounds().size;
        const CGRect content(-inset.left, -inset.top, std::max(scroll.contentSize.width + inset.left + inset.right, size.width),
                             std::max(scroll.contentSize.height + inset.top + inset.bottom, size.height));
        const CGPoint a = scroll.convert(content.origin, nullptr), b = scroll.convert(CGPoint{content.maxX(), content.maxY()}, nullptr);
        return CGRect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
    }

    void checkCovered(const UIView& view, const CGRect& place) {
        auto control = dynamic_cast<const UIControl*>(&view);
        if (!control || !control->isEnabled() || !touchable(view)) return;
        auto hit = window_.hitTest(CGPoint{place.midX(), place.midY()});
        if (hit && (hit.get() == &view || hit->isDescendant(view))) return;
        // A screen pushed over this one, or an open list that takes every
        // touch until it closes, covers it as it should.
        if (hit && (owner(*hit) != owner(view) || inDropDown(*hit))) return;
        faults_.push_back(nameOf(view) + " " + rectText(place) + " is covered by " + (hit ? nameOf(*hit) : "nothing"));
    }

    void checkCut(const UIView& view, const CGRect& scrolled, const CGRect& clip) {
        auto label = dynamic_cast<const UILabel*>(&view);
        if (!label || label->attributedText() || !label->text() || label->text()->empty() || !visible(view)) return;
        // Lines are counted in the text's own script, whose line may be taller
        // than the label's font says; the height a line needs is the font's.
        const std::string& text = *label->text();
        const double line = measureText(text, label->font, 0, 1).height;
        const int lines = line > 0 ? int(std::lround(measureText(text, label->font, label->bounds().width(), 0).height / line)) : 1;
        const int shown = label->numberOfLines > 0 ? std::min(lines, label->numberOfLines) : lines;
        const double needed = shown * measureText("Hg", label->font, 0, 1).height;
        const CGRect place = inWindow(view);
        if (!inside(scrolled, place)) return;  // partly scrolled out of sight
        if (lines > shown)
            faults_.push_back(nameOf(view) + " \"" + text + "\" needs " + std::to_string(lines) + " lines, shows " + std::to_string(shown));
        else if (needed > label->bounds().height() + 1)
            faults_.push_back(nameOf(view) + " \"" + text + "\" needs " + numberText(needed) + " points of height, has " +
                              numberText(label->bounds().height()));
        else if (!inside(clip, place))
            faults_.push_back(nameOf(view) + " \"" + *label->text() + "\" " + rectText(place) + " is cut at " + rectText(clip));
    }

    // A bar and the window's layer it is drawn in: later layers lie above earlier ones.
    struct Bar {
        const UIView* view;
        size_t layer;
    };
    UIWindow& window_;
    std::vector<Bar> bars_;
    std::vector<std::string> faults_;
};
}  // namespace

using ScreenLayoutTest = ShellScreenTest;

TEST_F(ScreenLayoutTest, NoScreenLiesOutsideItsContainerOrUnderABarOnAnyDeviceInEitherDirection) {
    for (const auto& device : TestDevices::all)
        for (const Look* look : {&light, &persian})
            for (const auto& screen : screens()) {
                SCOPED_TRACE(std::string(screen.name) + " on " + device.name + " " + look->suffix);
                use(*look, device);
                auto window = screen.open(*this);
                if (look == &persian) window->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
                std::string faults;
                for (const auto& fault : FaultFinder(*window).find()) faults += "\n  " + fault;
                EXPECT_TRUE(faults.empty()) << faults;
                window->setSemanticContentAttribute(UISemanticContentAttribute::unspecified);
            }
}

namespace {
// The window's sizes as the window gives them: its smallest, the smallest
// that gets a phone's status bar and home indicator, and a tall one.
std::vector<TestDevice> windowSizes() {
    const CGSize least = LiveWindow::minimumSize, phoneInsets{least.width, 2 * least.width}, tall{700, 1000};
    return {TestDevice{"window minimum", least, LiveWindow::safeAreaFor(least)},
            TestDevice{"narrowest window with a phone's insets", phoneInsets, LiveWindow::safeAreaFor(phoneInsets)},
            TestDevice{"tall window", tall, LiveWindow::safeAreaFor(tall)}};
}
}  // namespace

class WindowLayoutTest : public ShellScreenTest {
protected:
    // The start-up reply as the service sends it: the social row and a banner on
    // the home screen, and the languages the language page lists.
    static void cacheFullStartUpReply() {
        MainItem item;
        item.settings = std::make_shared<SettingsMainItem>();
        item.settings->social_button_active = true;
        item.settings->social_no_change = false;
        auto banner = std::make_shared<BannerItem>();
        banner->id = 7;
        banner->code = "welcome";
        banner->type = "none";
        item.banners = std::vector<std::shared_ptr<BannerItem>>{banner};
        cacheStartUpReply(std::move(item));
    }

    // The settings tab with a page opened on it, as its rows open them.
    static Opener settingsPage(const char* name, TypeSettings type, const char* titleKey) {
        return {name, [type, titleKey](ShellScreenTest& t) {
                    Router::shared().rootTabBarScreenVCWithIndex(MainTabBarVC::settingsIndex);
                    auto navigation = std::dynamic_pointer_cast<UINavigationController>(shownTabBar()->selectedViewController());
                    auto settings = std::dynamic_pointer_cast<SettingsVC>(navigation->viewControllers().front());
                    if (type != TypeSettings::main) SettingsPages::openPage(type, titleKey, settings);
                    return static_cast<WindowLayoutTest&>(t).atRest(Router::shared().window);
                }};
    }
    // The home screen with its banner, disconnected or connected, or with the
    // social row's hint opened by a click on it.
    enum class Home { disconnected, connected, hint };
    static Opener home(const char* name, Home state) {
        return {name, [state](ShellScreenTest& t) -> std::shared_ptr<UIWindow> {
                    Router::shared().rootTabBarScreenVCWithIndex(MainTabBarVC::homeIndex);
                    auto home = std::dynamic_pointer_cast<UINavigationController>(shownTabBar()->viewControllers()[MainTabBarVC::homeIndex]);
                    auto main = std::dynamic_pointer_cast<MainVC>(home->viewControllers().front());
                    auto window = static_cast<WindowLayoutTest&>(t).atRest(Router::shared().window);
                    if (state == Home::connected) main->updateVPNStatus(NEVPNStatus::connected, Date::now());
                    if (state == Home::hint) {
                        window->layoutIfNeeded();
                        auto hint = findView(*window, "mainSocialHint");
                        EXPECT_TRUE(hint && window->tap(hint->convert(CGPoint{hint->bounds().midX(), hint->bounds().midY()}, window.get())));
                    }
                    return static_cast<WindowLayoutTest&>(t).atRest(window);
                }};
    }
    // Onboarding on its page (from 0), reached by taps on next as a person
    // reaches it; resized: shown in a phone's window first, then the window
    // takes this size with the page on view.
    static Opener onboarding(const char* name, int page, bool resized = false) {
        return {name, [page, resized](ShellScreenTest& t) {
                    auto window = Router::shared().window;
                    const TestDevice size{"", window->bounds().size, UIScreen::main().safeAreaInsets()};
                    if (resized) TestDevices::use(TestDevices::middle, window.get());
                    const auto& openers = screens();
                    auto first = std::find_if(openers.begin(), openers.end(),
                                              [](const Opener& o) { return std::string(o.name) == "onboarding"; });
                    first->open(t);
                    for (int i = 0; i < page; ++i) {
                        window->layoutIfNeeded();
                        auto next = findView(*window, "onboardingNextButton");
                        if (!next) {
                            ADD_FAILURE() << "no next button";
                            break;
                        }
                        const CGPoint centre{next->bounds().midX(), next->bounds().midY()};
                        EXPECT_TRUE(window->tap(next->convert(centre, window.get())));
                        static_cast<WindowLayoutTest&>(t).atRest(window);
                    }
                    if (resized) TestDevices::use(size, window.get());
                    window->layoutIfNeeded();
                    auto pager = dynamic_cast<const UIScrollView*>(findView(*window, "onboardingPager"));
                    EXPECT_TRUE(pager && pager->contentOffset().x == page * pager->bounds().width()) << "the page on view moved";
                    return static_cast<WindowLayoutTest&>(t).atRest(window);
                }};
    }
    // The share sheet of the settings tab's "Share the app" row.
    static Opener shareSheet() {
        return {"share_sheet", [](ShellScreenTest& t) {
                    Router::shared().rootTabBarScreenVCWithIndex(MainTabBarVC::settingsIndex);
                    auto navigation = std::dynamic_pointer_cast<UINavigationController>(shownTabBar()->selectedViewController());
                    auto settings = std::dynamic_pointer_cast<SettingsVC>(navigation->viewControllers().front());
                    settings->share({std::string("Corvel VPN: https://corvel.example/app")});
                    return static_cast<WindowLayoutTest&>(t).atRest(Router::shared().window);
                }};
    }
};

// The window may be as small as its minimum or far taller and wider than a
// phone: every screen still fits, with nothing covered or cut.
TEST_F(WindowLayoutTest, EveryScreenFitsEveryWindowSizeWithNothingCoveredOrCut) {
    std::vector<Opener> openers = screens();
    for (const auto& extra : {home("home_with_banner", Home::disconnected), home("home_connected", Home::connected),
                              home("social_hint", Home::hint), onboarding("onboarding_second", 1), onboarding("onboarding_third", 2),
                              onboarding("onboarding_second_resized", 1, true), shareSheet(),
                              settingsPage("settings_main", TypeSettings::main, "settings_title"),
                              settingsPage("settings_application", TypeSettings::settingsApp, "settings_application"),
                              settingsPage("settings_help", TypeSettings::help, "settings_help"),
                              settingsPage("settings_language", TypeSettings::lang, "language_title"),
                              settingsPage("settings_theme", TypeSettings::appTheme, "settings_app_theme"),
                              settingsPage("settings_proxy", TypeSettings::proxy, "settings_app_proxy")})
        openers.push_back(extra);
    const auto sizes = windowSizes();
    for (const auto& size : sizes)
        for (const Look* look : {&light, &dark, &persian})
            for (const auto& screen : openers) {
                SCOPED_TRACE(std::string(screen.name) + " in the " + size.name + " " + rectText(CGRect(CGPoint{}, size.size)) + " " +
                             look->suffix);
                use(*look, size);
                cacheFullStartUpReply();
                auto window = screen.open(*this);
                if (look == &persian) window->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
                std::string faults;
                for (const auto& fault : FaultFinder(*window).find()) faults += "\n  " + fault;
                EXPECT_TRUE(faults.empty()) << faults;
                // The screens that did not fit the smallest window, pictured there.
                const std::string name = screen.name;
                if (&size == &sizes.front() && look != &dark &&
                    (name == "home_with_banner" || name == "settings_application" || name == "onboarding_third")) {
                    EXPECT_TRUE(SnapshotTester().verify(*window, "window_minimum_" + name + "_" + look->suffix));
                }
                window->setSemanticContentAttribute(UISemanticContentAttribute::unspecified);
            }
}

// The home column squeezed in the smallest window takes the layout file's
// sizes back when the window grows to a phone's: the same as a screen
// loaded in a phone's window.
TEST_F(WindowLayoutTest, TheHomeColumnGrownBackIsTheOneAFreshLoadGives) {
    std::function<void(const UIView&, std::vector<double>&)> collect = [&](const UIView& view, std::vector<double>& constants) {
        for (const auto& constraint : view.constraints()) constants.push_back(constraint->constant());
        for (const auto& child : view.subviews()) collect(*child, constants);
    };
    const auto homeConstants = [&] {
        auto window = home("home", Home::disconnected).open(*this);
        window->layoutIfNeeded();
        std::vector<double> constants;
        collect(*window, constants);
        return constants;
    };
    const auto sizes = windowSizes();
    const TestDevice phone{"phone", LiveWindow::defaultSize, LiveWindow::safeAreaFor(LiveWindow::defaultSize)};
    use(light, phone);
    cacheFullStartUpReply();
    const auto fresh = homeConstants();

    use(light, sizes.front());
    cacheFullStartUpReply();
    EXPECT_NE(homeConstants(), fresh) << "the smallest window squeezed nothing";
    auto window = Router::shared().window;
    TestDevices::use(phone, window.get());
    window->layoutIfNeeded();
    std::vector<double> grown;
    collect(*window, grown);
    EXPECT_EQ(grown, fresh);
}
