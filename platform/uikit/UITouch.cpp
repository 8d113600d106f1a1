/*
 * Answers a touch's positions in any view's coordinates by converting its stored window point, and
 * lists the recognisers it still reaches.
 */
#include "uikit/UITouch.h"

#include "uikit/UIGestureRecognizer.h"
#include "uikit/UIWindow.h"

namespace {
CGPoint inView(const std::shared_ptr<UIWindow>& window, CGPoint point, const UIView* view) {
    // With no view, no window, or the window itself as view, the window point is already the
    // answer.
    if (!view || !window || view == window.get()) return point;
    return window->convert(point, view);
}
}  // namespace

CGPoint UITouch::location(const UIView* view) const { return inView(window(), location_, view); }

CGPoint UITouch::previousLocation(const UIView* view) const { return inView(window(), previousLocation_, view); }

std::vector<std::shared_ptr<UIGestureRecognizer>> UITouch::gestureRecognizers() const {
    std::vector<std::shared_ptr<UIGestureRecognizer>> live;
    // Recognisers are held weakly; any that has been destroyed is skipped, not returned.
    for (const auto& weak : recognizers_)
        if (auto recognizer = weak.lock()) live.push_back(recognizer);
    return live;
}
