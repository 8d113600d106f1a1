#pragma once

#include <memory>
#include <optional>

#include "uikit/UIView.h"

class UIScrollView;
class UIPanGestureRecognizer;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView&) {}
    virtual void scrollViewWillBeginDragging(UIScrollView&) {}
    // The finger lifted; willDecelerate when the content still moves to a page.
    virtual void scrollViewDidEndDragging(UIScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewDidEndDecelerating(UIScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView&) {}
};

// A view whose bounds origin is the scrolled offset over a larger content.
class UIScrollView : public UIView {
public:
    using super = UIView;
    using UIView::UIView;

    CGSize contentSize;
    UIEdgeInsets contentInset;
    bool isPagingEnabled = false;
    bool isScrollEnabled = true;
    bool isDirectionalLockEnabled = false;
    bool bounces = true;
    bool showsHorizontalScrollIndicator = true;
    bool showsVerticalScrollIndicator = true;
    bool keyboardDismissOnDrag = false;
    std::weak_ptr<UIScrollViewDelegate> delegate;

    CGPoint contentOffset() const { return bounds().origin; }
    // Moves the visible part; an animated move ends 0.3 s later on the clock.
    void setContentOffset(const CGPoint& offset, bool animated = false);
    // The least move that brings rect (in content coordinates) into view,
    // kept within the content; a rect larger than the view shows its start.
    void scrollRectToVisible(const CGRect& rect, bool animated);
    // The finger's drag: the content follows the finger along the axes it
    // overflows (one axis with the directional lock), without going past its
    // ends. With paging, the lift settles on the nearest page, or on the next
    // one in the direction of a flick.
    const std::shared_ptr<UIPanGestureRecognizer>& panGestureRecognizer();
    // A flick faster than this (points per second) turns the page.
    static constexpr double pagingFlickVelocity = 300;
    // How long the content takes to settle on a page.
    static constexpr double pageSettleDuration = 0.3;

    void describe(DumpFields& fields) const override;

protected:
    virtual void didScroll();
    // Where a subclass sizes its own content (a text view, by its text), it
    // does so here, before a drag moves it.
    virtual void layoutContentIfNeeded() {}
    void didMoveToWindow() override;
    // The offset moved within the content's ends.
    CGPoint clampedOffset(CGPoint offset) const;
    // The dump's offset field, when scrolled.
    void describeOffset(DumpFields& fields) const;

private:
    enum class Axis { horizontal, vertical };
    void handlePan(UIPanGestureRecognizer& pan);
    void settle(const CGPoint& velocity);

    std::shared_ptr<UIPanGestureRecognizer> pan_;
    CGPoint dragStartOffset_;
    std::optional<Axis> lockedAxis_;
};
