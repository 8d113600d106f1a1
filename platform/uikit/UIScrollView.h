#pragma once

#include <memory>

#include "uikit/UIView.h"

class UIScrollView;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView&) {}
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
    // A user swipe that ends at offset (snapped to a page when paging is on).
    void dragTo(const CGPoint& offset);

    void describe(DumpFields& fields) const override;

protected:
    virtual void didScroll();
};
