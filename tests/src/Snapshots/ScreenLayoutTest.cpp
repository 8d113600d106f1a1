#include <gtest/gtest.h>

#include "ShellScreenTest.h"
#include "uikit/UINavigationBar.h"
#include "uikit/UIScrollView.h"
#include "uikit/UITabBar.h"
#include "uikit/UIViewController.h"
#include "uikit/ViewDump.h"

namespace {
CGRect inWindow(const UIView& view) {
    const CGPoint origin = view.convert(CGPoint{}, nullptr);
    return CGRect(origin, view.bounds().size);
}

bool overlaps(const CGRect& a, const CGRect& b) {
    return std::min(a.maxX(), b.maxX()) > std::max(a.minX(), b.minX()) && std::min(a.maxY(), b.maxY()) > std::max(a.minY(), b.minY());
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
// or a bar. Containers' own views and bars are not content.
class FaultFinder {
public:
    explicit FaultFinder(UIWindow& window) : window_(window) {
        ViewDump::dump(window);
        collectBars(window);
    }

    std::vector<std::string> find() {
        for (const auto& child : window_.subviews()) visit(*child, false);
        return faults_;
    }

private:
    void collectBars(const UIView& view) {
        if (view.isHidden()) return;
        if (dynamic_cast<const UINavigationBar*>(&view) || dynamic_cast<const UITabBar*>(&view)) bars_.push_back(&view);
        for (const auto& child : view.subviews()) collectBars(*child);
    }

    void visit(const UIView& view, bool content) {
        if (view.isHidden() || view.bounds().width() <= 0 || view.bounds().height() <= 0) return;
        if (std::find(bars_.begin(), bars_.end(), &view) != bars_.end()) return;
        const CGRect place = inWindow(view);
        auto controller = view.viewController();
        if (controller) {
            auto container = view.superview();
            if (container && !inside(CGRect(CGPoint{}, container->bounds().size), view.frame()))
                faults_.push_back(nameOf(view) + " " + rectText(view.frame()) + " lies outside its container " + rectText(container->bounds()));
            content = controller->children().empty();
        } else if (content && !inside(window_.safeAreaRect(), place)) {
            faults_.push_back(nameOf(view) + " " + rectText(place) + " lies outside the safe area " + rectText(window_.safeAreaRect()));
        }
        for (const UIView* bar : bars_)
            if ((content || controller) && !bar->isDescendant(view) && overlaps(place, inWindow(*bar)))
                faults_.push_back(nameOf(view) + " " + rectText(place) + " lies under " + nameOf(*bar) + " " + rectText(inWindow(*bar)));
        // What a scroll view holds outside its visible part is not on screen.
        auto scroller = dynamic_cast<const UIScrollView*>(&view);
        for (const auto& child : view.subviews())
            if (!scroller || overlaps(view.bounds(), child->frame())) visit(*child, content);
    }

    UIWindow& window_;
    std::vector<const UIView*> bars_;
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
