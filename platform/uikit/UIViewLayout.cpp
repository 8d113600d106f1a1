// The layout half of UIView: marking, the pass, safe areas, constraints and
// autoresizing.
#include <algorithm>

#include "uikit/ConstraintLayout.h"
#include "uikit/UIScrollView.h"
#include "uikit/UIStackView.h"
#include "uikit/UIView.h"
#include "uikit/UIViewController.h"
#include "uikit/UIWindow.h"

namespace {
// A layoutSubviews that keeps marking its own view is run again this often at most.
constexpr int maxLayoutRounds = 4;

// New length of one axis part under autoresizing: the flexible parts share
// the change in proportion to their lengths (equally when all are zero).
struct AxisParts {
    // before is the space from the parent's leading edge to the child, size its length, after the
    // space left to the parent's trailing edge; sizeDidChange reads only before and size back, so
    // after is never updated.
    double before, size, after;
};
// Example: before 10, size 80, after 10, delta +20, flexible size and after: flexible is 90, so
// size gains 20*80/90 ≈ 17.8 and before stays 10. If every flexible part is zero long, each takes
// delta/count, e.g. +15 apiece for +30 over two parts.
AxisParts autoresize(AxisParts parts, double delta, bool flexBefore, bool flexSize, bool flexAfter) {
    const double flexible = (flexBefore ? parts.before : 0) + (flexSize ? parts.size : 0) + (flexAfter ? parts.after : 0);
    const int count = int(flexBefore) + int(flexSize) + int(flexAfter);
    // With no flexible part, the child keeps its place and length whatever the change.
    if (count == 0) return parts;
    auto share = [&](bool flex, double length) {
        if (!flex) return 0.0;
        return flexible > 0 ? delta * length / flexible : delta / count;
    };
    parts.before += share(flexBefore, parts.before);
    // The length is clamped at zero so a large shrink cannot give a negative size; before has no
    // such floor.
    parts.size = std::max(0.0, parts.size + share(flexSize, parts.size));
    return parts;
}
}  // namespace

void UIView::setNeedsLayout() {
    MainThreadChecker::check("UIView::setNeedsLayout");
    needsLayout_ = true;
    markAncestorsForLayout();
}

// Stops at the first ancestor already flagged, because the walk that flagged it already went on
// upward from there.
void UIView::markAncestorsForLayout() {
    // Every ancestor of a marked view carries descendantNeedsLayout_, so a pass
    // skips clean subtrees; the root window schedules one pass per turn.
    UIView* view = this;
    while (auto parent = view->superview_.lock()) {
        if (parent->descendantNeedsLayout_) return;
        parent->descendantNeedsLayout_ = true;
        view = parent.get();
    }
    // A pass is queued only when the topmost ancestor is a window; a detached tree stays marked
    // until someone calls layoutIfNeeded on it.
    if (auto window = dynamic_cast<UIWindow*>(view)) window->scheduleLayout();
}

void UIView::layoutIfNeeded() {
    // Holds a strong reference so a layout callback that removes this view from its parent cannot
    // destroy it mid-pass.
    auto keepAlive = weak_from_this().lock();
    for (int round = 0; round < maxLayoutRounds && (needsLayout_ || descendantNeedsLayout_); ++round) {
        if (needsLayout_) {
            needsLayout_ = false;
            runLayout();
        }
        // Cleared before the children run, so a child that marks itself again during its layout
        // sets it anew and causes another round, up to maxLayoutRounds.
        descendantNeedsLayout_ = false;
        // Iterates a copy because a layout step may add or remove subviews.
        for (const auto& child : std::vector<Ptr>(subviews_)) child->layoutIfNeeded();
    }
}

// Climbs to the topmost ancestor and lays out from there, since ancestors set the frames their
// descendants measure from.
void UIView::layoutRootIfNeeded(const UIView& view) {
    const UIView* root = &view;
    while (auto parent = root->superview_.lock()) root = parent.get();
    const_cast<UIView*>(root)->layoutIfNeeded();
}

// When this is a controller's view, the controller's hooks run around layoutSubviews: first
// viewWillLayoutSubviews, then layoutContainedViews, and viewDidLayoutSubviews last.
void UIView::runLayout() {
    auto controller = viewController();
    if (controller) {
        controller->viewWillLayoutSubviews();
        controller->layoutContainedViews();
    }
    layoutSubviews();
    if (controller) controller->viewDidLayoutSubviews();
}

void UIView::layoutSubviews() { ConstraintLayout::layoutSubviews(*this); }

// By default the view fits its current size, so sizeToFit changes nothing unless a subclass
// overrides this.
CGSize UIView::sizeThatFits(const CGSize&) const { return bounds_.size; }

void UIView::sizeToFit() {
    // Asks with the current width and a zero height, then keeps the origin and takes whatever size
    // comes back.
    auto size = sizeThatFits(CGSize{bounds_.size.width, 0});
    auto f = frame();
    setFrame(CGRect(f.origin, size));
}

CGSize UIView::intrinsicContentSize() const { return CGSize{noIntrinsicMetric, noIntrinsicMetric}; }

void UIView::setHidden(bool hidden) {
    MainThreadChecker::check("UIView::setHidden");
    if (hidden == hidden_) return;
    hidden_ = hidden;
    // Only a stack parent is relaid when visibility changes; other parents are left as they are.
    if (dynamic_cast<UIStackView*>(superview_.lock().get())) invalidateIntrinsicContentSize();
}

void UIView::invalidateIntrinsicContentSize() {
    auto parent = superview();
    // A view with no parent has no one to relay it, so nothing happens.
    if (!parent) return;
    parent->setNeedsLayout();
    // A stack takes its size from what it arranges.
    if (dynamic_cast<UIStackView*>(parent.get())) parent->invalidateIntrinsicContentSize();
}

UIEdgeInsets UIView::safeAreaInsets() const {
    UIEdgeInsets insets;
    if (auto window = dynamic_cast<const UIWindow*>(this)) {
        insets = window->windowSafeAreaInsets();
    } else if (auto parent = superview_.lock(); parent && !dynamic_cast<const UIScrollView*>(parent.get())) {
        // The part of the parent's insets this view overlaps.
        const UIEdgeInsets outer = parent->safeAreaInsets();
        // Example: parent top inset 44, this view at y 20 and 100 high: top is clamp(44 - 20, 0,
        // 100) = 24. A parent 800 high with bottom inset 34 and the view at y 700: bottom is 700 +
        // 100 - 766 = 34.
        const CGSize area = parent->bounds_.size;
        const CGRect f = frame();
        // Positions are measured from the parent's bounds origin, so a scrolled parent shifts
        // them.
        const double x = f.minX() - parent->bounds_.origin.x, y = f.minY() - parent->bounds_.origin.y;
        const double w = f.width(), h = f.height();
        insets.top = std::clamp(outer.top - y, 0.0, h);
        insets.left = std::clamp(outer.left - x, 0.0, w);
        insets.bottom = std::clamp(y + h - (area.height - outer.bottom), 0.0, h);
        insets.right = std::clamp(x + w - (area.width - outer.right), 0.0, w);
    }
    return insets;
}

std::shared_ptr<NSLayoutConstraint> UIView::constrain(NSLayoutAttribute attribute, double constant, std::optional<LayoutAnchor> anchor,
                                                     double multiplier) {
    const bool size = attribute == NSLayoutAttribute::width || attribute == NSLayoutAttribute::height;
    // Width and height default to LayoutAnchor::none(); edge attributes default to the safe area.
    if (!anchor) anchor = size ? LayoutAnchor::none() : LayoutAnchor::safeArea();
    // Needs the view to be owned by a shared_ptr, or shared_from_this throws std::bad_weak_ptr.
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    auto constraint = std::make_shared<NSLayoutConstraint>(self, attribute, std::move(*anchor), constant, multiplier);
    addConstraint(constraint);
    return constraint;
}

void UIView::addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    // Keeps only constraints whose first item is this view; a null constraint or one for another
    // view is dropped silently.
    if (!constraint || constraint->firstItem().get() != this) return;
    constraints_.push_back(constraint);
    invalidateIntrinsicContentSize();
}

void UIView::removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    // Removes every stored copy of the pointer; the parent is marked for layout even if nothing
    // matched.
    std::erase(constraints_, constraint);
    invalidateIntrinsicContentSize();
}

// Each call adds four new constraints, so calling it twice leaves duplicates rather than replacing
// the first set.
void UIView::pinEdges(const UIEdgeInsets& inset, LayoutAnchor::Reference reference) {
    const LayoutAnchor anchor{reference, {}, std::nullopt};
    constrain(NSLayoutAttribute::left, inset.left, anchor);
    constrain(NSLayoutAttribute::right, inset.right, anchor);
    constrain(NSLayoutAttribute::top, inset.top, anchor);
    constrain(NSLayoutAttribute::bottom, inset.bottom, anchor);
}

void UIView::sizeDidChange(const CGSize& old) {
    setNeedsLayout();
    if (!autoresizesSubviews) return;
    const double dw = bounds_.size.width - old.width, dh = bounds_.size.height - old.height;
    for (const auto& child : subviews_) {
        const unsigned mask = child->autoresizingMask;
        // A child with constraints is positioned by those constraints, so its autoresizing mask is
        // ignored.
        if (mask == UIViewAutoresizingNone || !child->constraints_.empty()) continue;
        const CGRect f = child->frame();
        // Example: width 300 to 400, child at x 20, width 100 (after 180), flexible left and
        // right: before grows by 100*20/200 = 10 to 30 and the width stays 100.
        auto h = autoresize({f.origin.x, f.size.width, old.width - f.origin.x - f.size.width}, dw, mask & UIViewAutoresizingFlexibleLeftMargin,
                            mask & UIViewAutoresizingFlexibleWidth, mask & UIViewAutoresizingFlexibleRightMargin);
        auto v = autoresize({f.origin.y, f.size.height, old.height - f.origin.y - f.size.height}, dh,
                            mask & UIViewAutoresizingFlexibleTopMargin, mask & UIViewAutoresizingFlexibleHeight,
                            mask & UIViewAutoresizingFlexibleBottomMargin);
        child->setFrame(CGRect(h.before, v.before, h.size, v.size));
    }
}
