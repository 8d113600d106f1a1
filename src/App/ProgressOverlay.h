#pragma once

#include <memory>
#include <optional>

#include "uikit/Geometry.h"
#include "uikit/UIView.h"

// The app's one busy indicator: a small dimmed square with a spinner, laid
// over the key window's centre, moved by an optional offset.
class ProgressOverlay {
public:
    static ProgressOverlay& shared();
    static constexpr int viewTag = 1311192;

    // owner: the view the overlay is shown for, if any; only compared.
    void show(const void* owner = nullptr);
    void dismiss();
    bool isVisible() const { return visible_; }
    // Whether it is shown for this owner.
    bool isShownFor(const void* owner) const { return visible_ && owner && owner_ == owner; }
    void setOffsetFromCenter(std::optional<CGPoint> offset) { offset_ = offset; }
    const std::optional<CGPoint>& offsetFromCenter() const { return offset_; }
    // The overlay's view while it is shown.
    std::shared_ptr<UIView> view() const { return view_; }

private:
    ProgressOverlay() = default;
    bool visible_ = false;
    const void* owner_ = nullptr;
    std::optional<CGPoint> offset_;
    std::shared_ptr<UIView> view_;
};
