#include <gtest/gtest.h>

#include "ShellScreenTest.h"
#include "uikit/UINavigationBar.h"
#include "uikit/UIScrollView.h"
#include "uikit/UITabBar.h"
#include "uikit/UIViewController.h"
#include "uikit/ViewDump.h"

namespace {
// The upright box of what the view shows, in window coordinates: a mirrored
// view's bounds origin lands on its right edge.
CGRect inWindow(const UIView& view) {
    const CGPoint a = view.convert(CGPoint{}, nullptr);
    const CGPoint b = view.convert(CGPoint{view.bounds().size.width, view.bounds().size.height}, nullptr);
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

// What lies where it must not: a screen's view outside its container or
// under a bar; a screen's content under the status bar, the home indicator
// or a bar. Containers' own views and bars are not content. A screen
// presented over others lies above their bars, not under them.
class FaultFinder {
public:
    explicit FaultFinder(UIWindow& window) : window_(window) {
        ViewDump::dump(window);
        for (size_t layer = 0; layer < window.subviews().size(); ++layer) collectBars(*window.subviews()[layer], layer);
    }

    std::vector<std::string> find() {
        for (size_t layer = 0; layer < window_.subviews().size(); ++layer)
            visit(*window_.subviews()[layer], false, layer, inWindow(window_));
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
    void visit(const UIView& view, bool content, size_t layer, CGRect clip) {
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
        } else if (content && !inside(window_.safeAreaRect(), place)) {
            faults_.push_back(nameOf(view) + " " + rectText(place) + " lies outside the safe area " + rectText(window_.safeAreaRect()));
        }
        for (const auto& bar : bars_)
            if (bar.layer >= layer && (content || controller) && !bar.view->isDescendant(view) && overlaps(place, inWindow(*bar.view)))
                faults_.push_back(nameOf(view) + " " + rectText(place) + " lies under " + nameOf(*bar.view) + " " +
                                  rectText(inWindow(*bar.view)));
        if (dynamic_cast<const UIScrollView*>(&view)) clip = place;
        for (const auto& child : view.subviews()) visit(*child, content, layer, clip);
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
