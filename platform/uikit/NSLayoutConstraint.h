#pragma once

#include <memory>
#include <optional>
#include <string>

#include "uikit/NSObject.h"

class UIView;

// The edges, centres and sizes a rule can place. Leading and trailing follow
// the superview's layout direction (leading is the right edge in right-to-left);
// left and right never swap.
enum class NSLayoutAttribute { leading, trailing, left, right, top, bottom, centerX, centerY, width, height };

// What a rule measures from: the superview's safe area (the default), its
// bounds, a sibling, the view itself (an aspect ratio), or nothing (a fixed size).
struct LayoutAnchor {
    enum class Reference { safeArea, superview, sibling, self, none };
    Reference reference = Reference::safeArea;
    std::weak_ptr<UIView> view;
    // The anchor's attribute; none: the same as the constrained one.
    std::optional<NSLayoutAttribute> attribute;

    static LayoutAnchor safeArea(std::optional<NSLayoutAttribute> attribute = std::nullopt) { return {Reference::safeArea, {}, attribute}; }
    static LayoutAnchor superview(std::optional<NSLayoutAttribute> attribute = std::nullopt) { return {Reference::superview, {}, attribute}; }
    static LayoutAnchor of(const std::shared_ptr<UIView>& sibling, std::optional<NSLayoutAttribute> attribute = std::nullopt) {
        return {Reference::sibling, sibling, attribute};
    }
    static LayoutAnchor self(NSLayoutAttribute attribute) { return {Reference::self, {}, attribute}; }
    static LayoutAnchor none() { return {Reference::none, {}, std::nullopt}; }
};

// One rule for one attribute of a view, applied when its superview lays out.
// The constant is a spacing, positive inward or away from the anchor:
//   leading  = anchor + constant (towards the trailing side)
//   trailing = anchor - constant
//   top      = anchor + constant,  bottom = anchor - constant
//   centre   = anchor + constant (centreX towards the trailing side)
//   size     = anchor's size × multiplier + constant (no anchor: the constant)
// So {top: title.bottom, 8} puts the view 8 points under the title and
// {trailing: safe area, 16} keeps it 16 points inside the trailing edge.
class NSLayoutConstraint : public NSObject {
public:
    using super = NSObject;
    NSLayoutConstraint(const std::shared_ptr<UIView>& item, NSLayoutAttribute attribute, LayoutAnchor anchor, double constant,
                       double multiplier = 1);

    std::shared_ptr<UIView> firstItem() const { return item_.lock(); }
    NSLayoutAttribute firstAttribute() const { return attribute_; }
    const LayoutAnchor& anchor() const { return anchor_; }
    // The anchor's attribute, filled in.
    NSLayoutAttribute secondAttribute() const { return anchor_.attribute.value_or(attribute_); }
    double multiplier() const { return multiplier_; }

    double constant() const { return constant_; }
    // Changing it lays the superview out again.
    void setConstant(double constant);
    bool isActive() const { return active_; }
    void setActive(bool active);

    std::string identifier;

    bool isSizeRule() const { return attribute_ == NSLayoutAttribute::width || attribute_ == NSLayoutAttribute::height; }
    bool isHorizontal() const;

private:
    void invalidate();

    std::weak_ptr<UIView> item_;
    NSLayoutAttribute attribute_;
    LayoutAnchor anchor_;
    double constant_;
    double multiplier_;
    bool active_ = true;
};

bool isHorizontal(NSLayoutAttribute attribute);
