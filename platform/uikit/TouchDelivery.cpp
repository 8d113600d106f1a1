/*
 * Delivers synthetic touches to a window's views. send hit-tests a new finger, records the
 * recognisers it will feed and keeps it in the active set until it ends or is cancelled. drag
 * builds a whole gesture from send and main-queue callbacks. Each phase goes to the touch's
 * recognisers first, then to the hit view unless a recogniser cancelled the touch for it.
 */
#include "uikit/TouchDelivery.h"

#include <algorithm>
#include <cmath>

#include "foundation/DispatchQueue.h"
#include "uikit/MainThreadChecker.h"
#include "uikit/UIScreenEdgePanGestureRecognizer.h"
#include "uikit/UIWindow.h"

namespace {
// Walks up from the hit view through its superviews, so recognisers come innermost first;
// stable_partition then moves edge pans to the front while keeping that order inside each group.
// The touch keeps them only as weak references.
std::vector<std::weak_ptr<UIGestureRecognizer>> recognizersFor(const std::shared_ptr<UIView>& hit) {
    std::vector<std::shared_ptr<UIGestureRecognizer>> found;
    for (auto v = hit; v; v = v->superview())
        for (const auto& recognizer : v->gestureRecognizers())
            if (recognizer->isEnabled) found.push_back(recognizer);
    // A swipe from the screen's edge wins over the pans of the views below it.
    std::stable_partition(found.begin(), found.end(),
                          [](const auto& r) { return dynamic_cast<UIScreenEdgePanGestureRecognizer*>(r.get()) != nullptr; });
    return {found.begin(), found.end()};
}

// Each call carries a set holding just this one touch; a stationary finger is reported as a move.
void deliverToView(UIResponder& view, const std::shared_ptr<UITouch>& touch, const UIEvent& event) {
    const UITouchSet touches{touch};
    switch (touch->phase()) {
        case UITouchPhase::began: view.touchesBegan(touches, event); break;
        case UITouchPhase::moved:
        case UITouchPhase::stationary: view.touchesMoved(touches, event); break;
        case UITouchPhase::ended: view.touchesEnded(touches, event); break;
        case UITouchPhase::cancelled: view.touchesCancelled(touches, event); break;
    }
}
}  // namespace

std::shared_ptr<UITouch> TouchDelivery::send(const std::shared_ptr<UIWindow>& window, UITouchPhase phase, CGPoint point,
                                             std::shared_ptr<UITouch> touch) {
    MainThreadChecker::check("UIWindow::sendTouch");
    // A new finger lays the window out first, so the hit test sees current frames.
    if (phase == UITouchPhase::began) {
        touch = std::make_shared<UITouch>();
        touch->window_ = window;
        touch->location_ = touch->previousLocation_ = point;
        window->layoutIfNeeded();
        auto hit = window->hitTest(point);
        touch->view_ = hit;
        touch->recognizers_ = recognizersFor(hit);
        active_.push_back(touch);
    } else {
        // A finger that already lifted, or one of another window, moves nothing.
        if (!touch || std::find(active_.begin(), active_.end(), touch) == active_.end()) return touch;
        touch->previousLocation_ = touch->location_;
        touch->location_ = point;
    }
    touch->phase_ = phase;
    touch->timestamp_ = CACurrentMediaTime();
    // The event is built before an ending touch leaves the active set, so it still lists the
    // finger that lifted.
    const UIEvent event{touch->timestamp_, active_};
    if (phase == UITouchPhase::ended || phase == UITouchPhase::cancelled) std::erase(active_, touch);

    for (const auto& recognizer : touch->gestureRecognizers()) recognizer->handle(touch, event);
    // A recogniser that took the touch over sets cancelledForView_, and the view then gets nothing
    // for this phase.
    if (!touch->cancelledForView_)
        if (auto view = touch->view()) deliverToView(*view, touch, event);
    return touch;
}

void TouchDelivery::drag(const std::shared_ptr<UIWindow>& window, CGPoint from, CGPoint to, double duration, double hold,
                         std::function<void()> done) {
    // Negative times are treated as zero.
    duration = std::max(0.0, duration);
    hold = std::max(0.0, hold);
    auto touch = send(window, UITouchPhase::began, from, nullptr);
    // 0.5 seconds gives ceil(30) = 30 moves, one per sixtieth of a second; a zero duration still
    // gives one move, at once, straight to the end point.
    const int moves = std::max(1, int(std::ceil(duration * movesPerSecond)));
    std::weak_ptr<UIWindow> weakWindow = window;
    for (int i = 1; i <= moves; ++i) {
        const double share = double(i) / moves;
        const CGPoint point{from.x + (to.x - from.x) * share, from.y + (to.y - from.y) * share};
        // The window is held weakly, so a window that closes mid-drag gets no further steps; the
        // touch is held strongly.
        DispatchQueue::main().asyncAfter(duration * share, [weakWindow, touch, point] {
            if (auto window = weakWindow.lock()) window->sendTouch(UITouchPhase::moved, point, touch);
        });
    }
    // The stationary report and the lift are both queued at duration + hold, the stationary one
    // first.
    if (hold > 0)
        DispatchQueue::main().asyncAfter(duration + hold, [weakWindow, touch, to] {
            if (auto window = weakWindow.lock()) window->sendTouch(UITouchPhase::stationary, to, touch);
        });
    DispatchQueue::main().asyncAfter(duration + hold, [weakWindow, touch, to, done = std::move(done)] {
        if (auto window = weakWindow.lock()) window->sendTouch(UITouchPhase::ended, to, touch);
        // done runs even when the window is already gone.
        if (done) done();
    });
}
