/*
 * Keeps one shared overlay view that show creates once, re-centres and adds to the key window, and
 * that dismiss removes. The visible flag and owner are kept apart from the view, and isShownFor
 * reads them.
 */
#include "App/ProgressOverlay.h"

#include "uikit/UIApplication.h"
#include "uikit/UIWindow.h"

ProgressOverlay& ProgressOverlay::shared() {
    static ProgressOverlay overlay;
    return overlay;
}

// The state changes even without a key window; then the view is centred on the origin plus the
// offset and is not added to any window.
void ProgressOverlay::show(const void* owner) {
    visible_ = true;
    owner_ = owner;
    auto window = UIApplication::shared().keyWindow();
    if (!view_) {
        view_ = std::make_shared<UIView>(CGRect(0, 0, 80, 80));
        view_->setBackgroundColor(UIColor::black().withAlphaComponent(0.6));
        view_->layer().cornerRadius = 10;
        view_->setTag(viewTag);
    }
    CGRect area = window ? window->bounds() : CGRect();
    CGPoint offset = offset_.value_or(CGPoint{0, 0});
    // The offset is applied on every show, so setOffsetFromCenter takes effect from the next show.
    view_->setCenter(CGPoint{area.midX() + offset.x, area.midY() + offset.y});
    if (window) window->addSubview(view_);
}

// The view is kept after removal, so the next show reuses it.
void ProgressOverlay::dismiss() {
    visible_ = false;
    owner_ = nullptr;
    if (view_) view_->removeFromSuperview();
}
