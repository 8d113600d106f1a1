#include "uikit/UIScrollView.h"

#include <cmath>

#include "foundation/DispatchQueue.h"

void UIScrollView::setContentOffset(const CGPoint& offset, bool animated) {
    auto b = bounds();
    b.origin = offset;
    setBounds(b);
    didScroll();
    if (!animated) return;
    std::weak_ptr<UIScrollView> weakSelf = std::static_pointer_cast<UIScrollView>(shared_from_this());
    DispatchQueue::main().asyncAfter(0.3, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (auto d = self->delegate.lock()) d->scrollViewDidEndScrollingAnimation(*self);
    });
}

void UIScrollView::dragTo(const CGPoint& target) {
    if (!isScrollEnabled) return;
    CGPoint offset = target;
    auto size = bounds().size;
    if (isPagingEnabled) {
        if (size.width > 0) offset.x = std::round(offset.x / size.width) * size.width;
        if (size.height > 0) offset.y = std::round(offset.y / size.height) * size.height;
    }
    offset.x = std::clamp(offset.x, 0.0, std::max(0.0, contentSize.width - size.width));
    offset.y = std::clamp(offset.y, 0.0, std::max(0.0, contentSize.height - size.height));
    setContentOffset(offset, false);
    if (auto d = delegate.lock()) d->scrollViewDidEndDecelerating(*this);
}

void UIScrollView::didScroll() {
    if (auto d = delegate.lock()) d->scrollViewDidScroll(*this);
}

void UIScrollView::describe(DumpFields& fields) const {
    UIView::describe(fields);
    auto offset = contentOffset();
    if (offset.x != 0 || offset.y != 0) fields.emplace_back("offset", "(" + numberText(offset.x) + "," + numberText(offset.y) + ")");
    fields.emplace_back("contentSize", "(" + numberText(contentSize.width) + "," + numberText(contentSize.height) + ")");
    if (isPagingEnabled) fields.emplace_back("paging", "true");
}
