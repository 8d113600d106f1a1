/*
 * Answers whether a view, or the shown part of a tree of views, is still changing on its own: its
 * controller is being presented or dismissed, or one of its layer's animations has not yet ended.
 */
#include "uikit/RunningAnimations.h"

#include "uikit/UIView.h"
#include "uikit/UIViewController.h"

bool RunningAnimations::onView(const UIView& view, double now) {
    if (auto controller = view.viewController(); controller && (controller->isBeingPresented() || controller->isBeingDismissed()))
        return true;
    const CALayer& layer = view.layer();
    for (const auto& key : layer.animationKeys()) {
        auto animation = layer.animation(key);
        if (animation && animation->endTime() > now) return true;
    }
    return false;
}

// A hidden view ends the search for its whole subtree, so nothing running beneath it counts.
bool RunningAnimations::inTree(const UIView& view, double now) {
    if (view.isHidden()) return false;
    if (onView(view, now)) return true;
    for (const auto& subview : view.subviews())
        if (inTree(*subview, now)) return true;
    return false;
}
