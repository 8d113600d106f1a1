/*
 * Layer-backed styling helpers for views. showLoading places the shared progress overlay over a
 * view, using the view's offset from its superview's centre.
 */
#include "App/UIViewExtension.h"

#include "App/ProgressOverlay.h"

void setBorder(UIView& view, const std::optional<UIColor>& color, double cornerRadius, double borderWidth) {
    auto& layer = view.layer();
    layer.masksToBounds = true;
    layer.cornerRadius = cornerRadius;
    layer.borderWidth = borderWidth;
    layer.borderColor = color ? std::optional<CGColor>(color->cgColor()) : std::nullopt;
}

void showLoading(UIView& view, bool show) {
    auto& overlay = ProgressOverlay::shared();
    if (!show) {
        overlay.dismiss();
        // The offset is cleared on dismissal so that a later show for a view without a superview
        // is not placed by a stale offset.
        overlay.setOffsetFromCenter(std::nullopt);
        return;
    }
    if (auto parent = view.superview()) {
        auto c = view.center();
        auto pc = parent->center();
        // For a view centred at (100, 300) in a parent centred at (160, 400), the offset is (-60,
        // -100).
        overlay.setOffsetFromCenter(CGPoint{c.x - pc.x, c.y - pc.y});
    }
    overlay.show(&view);
}

double cornerRadius(const UIView& view) { return view.layer().cornerRadius; }

void setCornerRadius(UIView& view, double radius) {
    view.layer().cornerRadius = radius;
    // Clipping follows the radius, so a radius of 0 also turns clipping off.
    view.layer().masksToBounds = radius > 0;
}

double borderWidthIB(const UIView& view) { return view.layer().borderWidth; }

void setBorderWidthIB(UIView& view, double width) { view.layer().borderWidth = width; }

std::optional<UIColor> borderColorIB(const UIView& view) {
    auto color = view.layer().borderColor;
    if (!color) return std::nullopt;
    return UIColor(*color);
}

void setBorderColorIB(UIView& view, const std::optional<UIColor>& color) {
    view.layer().borderColor = color ? std::optional<CGColor>(color->cgColor()) : std::nullopt;
}
