#pragma once

#include <memory>
#include <vector>

#include "uikit/UIView.h"

enum class UILayoutConstraintAxis { horizontal, vertical };
// Across the axis: stretched, or at the leading (top), centre or trailing (bottom).
enum class UIStackViewAlignment { fill, leading, center, trailing };
// Along the axis: each at its own size (the first view without one takes what
// is left), all the same size, or each at its own size with equal gaps.
enum class UIStackViewDistribution { fill, fillEqually, equalSpacing };

// A row or column of arranged views, placed in order with spacing between
// them. A horizontal stack runs from the leading edge, so right to left in
// right-to-left layout. Hidden views take no room. An arranged view's own
// width and height rules give its size; its edge rules are ignored. Without
// a size rule of its own the stack takes the size of what it arranges.
class UIStackView : public UIView {
public:
    using super = UIView;
    using UIView::UIView;

    const std::vector<Ptr>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(const Ptr& view);
    void insertArrangedSubview(const Ptr& view, size_t index);
    // The view stays a subview, no longer arranged.
    void removeArrangedSubview(const Ptr& view);

    UILayoutConstraintAxis axis() const { return axis_; }
    void setAxis(UILayoutConstraintAxis axis);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);
    UIStackViewAlignment alignment() const { return alignment_; }
    void setAlignment(UIStackViewAlignment alignment);
    UIStackViewDistribution distribution() const { return distribution_; }
    void setDistribution(UIStackViewDistribution distribution);

    void layoutSubviews() override;
    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(const CGSize& size) const override;
    void describe(DumpFields& fields) const override;

private:
    void changed();
    std::vector<Ptr> visibleArranged() const;
    // The natural length of view along the stack's axis and across it (at crossLength when known).
    double naturalMain(const UIView& view, double crossLength) const;
    double naturalCross(const UIView& view) const;
    CGSize measure(std::optional<double> crossLength) const;

    std::vector<Ptr> arranged_;
    UILayoutConstraintAxis axis_ = UILayoutConstraintAxis::horizontal;
    double spacing_ = 0;
    UIStackViewAlignment alignment_ = UIStackViewAlignment::fill;
    UIStackViewDistribution distribution_ = UIStackViewDistribution::fill;
};
