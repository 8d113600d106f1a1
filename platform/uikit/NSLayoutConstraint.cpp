/*
 * Holds one layout rule. When its constant or active flag really changes, it asks the view's
 * superview to lay out again and the view to drop its intrinsic size.
 */
#include "uikit/NSLayoutConstraint.h"

#include "uikit/UIView.h"

// The six horizontal attributes give true; top, bottom, centerY and height give false.
bool isHorizontal(NSLayoutAttribute attribute) {
    switch (attribute) {
        case NSLayoutAttribute::leading:
        case NSLayoutAttribute::trailing:
        case NSLayoutAttribute::left:
        case NSLayoutAttribute::right:
        case NSLayoutAttribute::centerX:
        case NSLayoutAttribute::width: return true;
        default: return false;
    }
}

NSLayoutConstraint::NSLayoutConstraint(const std::shared_ptr<UIView>& item, NSLayoutAttribute attribute, LayoutAnchor anchor,
                                       double constant, double multiplier)
    : item_(item), attribute_(attribute), anchor_(std::move(anchor)), constant_(constant), multiplier_(multiplier) {}

bool NSLayoutConstraint::isHorizontal() const { return ::isHorizontal(attribute_); }

void NSLayoutConstraint::setConstant(double constant) {
    // Setting the same value causes no new layout.
    if (constant == constant_) return;
    constant_ = constant;
    invalidate();
}

void NSLayoutConstraint::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    invalidate();
}

void NSLayoutConstraint::invalidate() {
    auto item = item_.lock();
    // A view that has gone leaves nothing to invalidate. A view without a superview only drops its
    // intrinsic size.
    if (!item) return;
    if (auto parent = item->superview()) parent->setNeedsLayout();
    // A view arranged in a stack also changes the stack's own size.
    item->invalidateIntrinsicContentSize();
}
