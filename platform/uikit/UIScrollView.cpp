/*
 * Scrolls by moving the view's bounds origin; setContentOffset sets it and reports to the delegate
 * through didScroll. A pan recognizer, made on first use and attached once the view joins a
 * window, drives handlePan, which offsets from the drag's starting offset and clamps to the
 * content's ends. On lift, settle either only reports the end of dragging or, with paging,
 * animates to a page boundary and then reports deceleration's end.
 */
#include "uikit/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "foundation/DispatchQueue.h"
#include "uikit/RunningTransitions.h"
#include "uikit/UIPanGestureRecognizer.h"

void UIScrollView::setContentOffset(const CGPoint& offset, bool animated) {
    auto b = bounds();
    b.origin = offset;
    setBounds(b);
    didScroll();
    if (!animated) return;
    // The delayed callback holds the view weakly, so a view freed within 0.3 s gets no
    // end-of-animation call; the transition token is released when the callback runs.
    std::weak_ptr<UIScrollView> weakSelf = std::static_pointer_cast<UIScrollView>(shared_from_this());
    DispatchQueue::main().asyncAfter(0.3, [weakSelf, token = RunningTransitions::begin()]() mutable {
        auto self = weakSelf.lock();
        if (self)
            if (auto d = self->delegate.lock()) d->scrollViewDidEndScrollingAnimation(*self);
        token.reset();
    });
}

void UIScrollView::scrollRectToVisible(const CGRect& rect, bool animated) {
    const auto size = bounds().size;
    CGPoint offset = contentOffset();
    // Per axis, first scroll so the rect's end shows, then so its start shows, letting the start
    // win for a rect longer than the view. Example: 300 visible at 0, rect 100 to 600: the end
    // gives 300, the start then gives 100.
    auto axis = [](double start, double length, double visible, double current) {
        if (start + length > current + visible) current = start + length - visible;
        if (start < current) current = start;
        return current;
    };
    offset.x = axis(rect.minX(), rect.width(), size.width, offset.x);
    offset.y = axis(rect.minY(), rect.height(), size.height, offset.y);
    offset = clampedOffset(offset);
    if (offset != contentOffset()) setContentOffset(offset, animated);
}

// Created on the first call, with its handler reaching handlePan through a weak pointer; later
// calls return the same recognizer. The view must be owned by a shared_ptr.
const std::shared_ptr<UIPanGestureRecognizer>& UIScrollView::panGestureRecognizer() {
    if (!pan_) {
        pan_ = std::make_shared<UIPanGestureRecognizer>();
        std::weak_ptr<UIScrollView> weakSelf = std::static_pointer_cast<UIScrollView>(shared_from_this());
        pan_->addHandler([weakSelf](UIGestureRecognizer& recognizer) {
            if (auto self = weakSelf.lock()) self->handlePan(static_cast<UIPanGestureRecognizer&>(recognizer));
        });
        addGestureRecognizer(pan_);
    }
    return pan_;
}

void UIScrollView::didMoveToWindow() {
    UIView::didMoveToWindow();
    if (window()) panGestureRecognizer();
}

CGPoint UIScrollView::clampedOffset(CGPoint offset) const {
    auto size = bounds().size;
    // The far end is content size plus trailing inset minus view size, but never below the leading
    // limit, so small content stays at its start. Example: content 1000, view 400, no insets gives
    // 0 to 600.
    double maxX = std::max(-contentInset.left, contentSize.width + contentInset.right - size.width);
    double maxY = std::max(-contentInset.top, contentSize.height + contentInset.bottom - size.height);
    return CGPoint{std::clamp(offset.x, -contentInset.left, maxX), std::clamp(offset.y, -contentInset.top, maxY)};
}

void UIScrollView::handlePan(UIPanGestureRecognizer& pan) {
    auto d = delegate.lock();
    auto translation = pan.translation(nullptr);
    switch (pan.state()) {
        case UIGestureRecognizerState::began:
            layoutContentIfNeeded();
            // Translation is subtracted from this start offset, so it is taken as the total since
            // the drag began.
            dragStartOffset_ = contentOffset();
            lockedAxis_.reset();
            if (isDirectionalLockEnabled)
                lockedAxis_ = std::abs(translation.x) >= std::abs(translation.y) ? Axis::horizontal : Axis::vertical;
            if (keyboardDismissOnDrag) endEditing(true);
            if (d) d->scrollViewWillBeginDragging(*this);
            // The began state also moves the content by its first translation.
            [[fallthrough]];
        case UIGestureRecognizerState::changed: {
            if (!isScrollEnabled) return;
            auto size = bounds().size;
            CGPoint offset = dragStartOffset_;
            // An axis moves only when the content overflows the view along it and the lock did not
            // choose the other axis.
            if (contentSize.width > size.width && lockedAxis_ != Axis::vertical) offset.x -= translation.x;
            if (contentSize.height > size.height && lockedAxis_ != Axis::horizontal) offset.y -= translation.y;
            offset = clampedOffset(offset);
            if (offset != contentOffset()) setContentOffset(offset);
            return;
        }
        case UIGestureRecognizerState::ended: settle(pan.velocity(nullptr)); return;
        case UIGestureRecognizerState::cancelled: settle(CGPoint{}); return;
        default: return;
    }
}

void UIScrollView::settle(const CGPoint& velocity) {
    auto d = delegate.lock();
    if (!isPagingEnabled || !isScrollEnabled) {
        if (d) d->scrollViewDidEndDragging(*this, false);
        return;
    }
    auto size = bounds().size;
    // The page under the offset, moved on by a flick: the content goes against the finger.
    auto page = [](double offset, double pageSize, double fingerVelocity) {
        // Example with page 400 and offset 500 (position 1.25): a finger velocity below -300 gives
        // 800, above 300 gives 400, otherwise rounding gives 400; a zero page size keeps the
        // offset.
        if (pageSize <= 0) return offset;
        double position = offset / pageSize;
        if (fingerVelocity < -pagingFlickVelocity) return std::ceil(position) * pageSize;
        if (fingerVelocity > pagingFlickVelocity) return std::floor(position) * pageSize;
        return std::round(position) * pageSize;
    };
    auto current = contentOffset();
    auto target = clampedOffset(CGPoint{page(current.x, size.width, velocity.x), page(current.y, size.height, velocity.y)});
    if (d) d->scrollViewDidEndDragging(*this, true);
    std::weak_ptr<UIScrollView> weakSelf = std::static_pointer_cast<UIScrollView>(shared_from_this());
    UIView::animate(pageSettleDuration, 0, UIViewAnimationOptionCurveEaseOut, [this, target] { setContentOffset(target); },
                    [weakSelf](bool) {
                        auto self = weakSelf.lock();
                        if (!self) return;
                        if (auto d = self->delegate.lock()) d->scrollViewDidEndDecelerating(*self);
                    });
}

void UIScrollView::didScroll() {
    if (auto d = delegate.lock()) d->scrollViewDidScroll(*this);
}

void UIScrollView::describeOffset(DumpFields& fields) const {
    auto offset = contentOffset();
    if (offset.x != 0 || offset.y != 0) fields.emplace_back("offset", "(" + numberText(offset.x) + "," + numberText(offset.y) + ")");
}

void UIScrollView::describe(DumpFields& fields) const {
    UIView::describe(fields);
    describeOffset(fields);
    fields.emplace_back("contentSize", "(" + numberText(contentSize.width) + "," + numberText(contentSize.height) + ")");
    if (isPagingEnabled) fields.emplace_back("paging", "true");
}
