/*
 * Keeps an ordered list of arranged views, each also a subview, and lays the visible ones out in a
 * row or column. Every setter and list change calls changed, which marks layout and intrinsic size
 * stale. naturalMain and naturalCross prefer a view's fixed length rule, otherwise a fitting size;
 * measure sums them into the stack's own size, and layoutSubviews spreads them by distribution and
 * alignment into frames.
 */
#include "uikit/UIStackView.h"

#include <algorithm>

#include "uikit/ConstraintLayout.h"

void UIStackView::addArrangedSubview(const Ptr& view) { insertArrangedSubview(view, arranged_.size()); }

void UIStackView::insertArrangedSubview(const Ptr& view, size_t index) {
    if (!view) return;
    // Erasing first turns re-inserting an arranged view into a move; an index past the end
    // appends. Example: [A,B,C] inserting A at 2 erases to [B,C], then gives [B,C,A].
    std::erase(arranged_, view);
    arranged_.insert(arranged_.begin() + long(std::min(index, arranged_.size())), view);
    if (view->superview().get() != this) addSubview(view);
    changed();
}

void UIStackView::removeArrangedSubview(const Ptr& view) {
    std::erase(arranged_, view);
    changed();
}

void UIStackView::setAxis(UILayoutConstraintAxis axis) {
    axis_ = axis;
    changed();
}
void UIStackView::setSpacing(double spacing) {
    spacing_ = spacing;
    changed();
}
void UIStackView::setAlignment(UIStackViewAlignment alignment) {
    alignment_ = alignment;
    changed();
}
void UIStackView::setDistribution(UIStackViewDistribution distribution) {
    distribution_ = distribution;
    changed();
}

void UIStackView::changed() {
    setNeedsLayout();
    invalidateIntrinsicContentSize();
}

std::vector<UIView::Ptr> UIStackView::visibleArranged() const {
    std::vector<Ptr> views;
    for (const auto& view : arranged_)
        if (view->superview().get() == this && !view->isHidden()) views.push_back(view);
    return views;
}

double UIStackView::naturalMain(const UIView& view, double crossLength) const {
    const bool horizontal = axis_ == UILayoutConstraintAxis::horizontal;
    if (auto fixed = ConstraintLayout::fixedLength(view, horizontal)) return *fixed;
    return horizontal ? ConstraintLayout::fittingWidth(view) : ConstraintLayout::fittingHeight(view, crossLength);
}

double UIStackView::naturalCross(const UIView& view) const {
    const bool horizontal = axis_ == UILayoutConstraintAxis::horizontal;
    if (auto fixed = ConstraintLayout::fixedLength(view, !horizontal)) return *fixed;
    return horizontal ? ConstraintLayout::fittingHeight(view, ConstraintLayout::fittingWidth(view)) : ConstraintLayout::fittingWidth(view);
}

CGSize UIStackView::measure(std::optional<double> crossLength) const {
    const auto views = visibleArranged();
    if (views.empty()) return CGSize{0, 0};
    double main = 0, cross = 0, largest = 0;
    for (const auto& view : views) {
        // With a known cross length and fill alignment each view is measured at that length, so a
        // wrapping view fits the given width.
        const double c = crossLength && alignment_ == UIStackViewAlignment::fill ? *crossLength : naturalCross(*view);
        const double m = naturalMain(*view, c);
        main += m;
        largest = std::max(largest, m);
        cross = std::max(cross, c);
    }
    // fillEqually sizes every view as the largest. Example: mains 40, 60 and 20 with spacing 10
    // give 3 × 60 + 2 × 10 = 200.
    if (distribution_ == UIStackViewDistribution::fillEqually) main = largest * double(views.size());
    main += spacing_ * double(views.size() - 1);
    if (crossLength) cross = *crossLength;
    return axis_ == UILayoutConstraintAxis::horizontal ? CGSize{main, cross} : CGSize{cross, main};
}

CGSize UIStackView::intrinsicContentSize() const { return measure(std::nullopt); }

CGSize UIStackView::sizeThatFits(const CGSize& size) const {
    // A column's heights depend on the width it is given.
    if (axis_ == UILayoutConstraintAxis::vertical && size.width > 0) return measure(size.width);
    return measure(std::nullopt);
}

void UIStackView::layoutSubviews() {
    UIView::layoutSubviews();
    const auto views = visibleArranged();
    if (views.empty()) return;
    const bool horizontal = axis_ == UILayoutConstraintAxis::horizontal;
    const bool rtl = effectiveUserInterfaceLayoutDirection() == UIUserInterfaceLayoutDirection::rightToLeft;
    const CGSize size = bounds().size;
    const double mainLength = horizontal ? size.width : size.height;
    const double crossLength = horizontal ? size.height : size.width;
    const double gaps = spacing_ * double(views.size() - 1);

    std::vector<double> cross, main;
    for (const auto& view : views) {
        // Other alignments cap each view's natural cross length at the stack's.
        const double c = alignment_ == UIStackViewAlignment::fill ? crossLength : std::min(crossLength, naturalCross(*view));
        cross.push_back(c);
        main.push_back(naturalMain(*view, c));
    }
    double gap = spacing_;
    if (distribution_ == UIStackViewDistribution::fillEqually) {
        // Splits what the gaps leave equally, never below zero. Example: length 300, three views,
        // spacing 10 gives (300 − 20) / 3 ≈ 93.3 each.
        std::fill(main.begin(), main.end(), std::max(0.0, (mainLength - gaps) / double(views.size())));
    } else {
        double used = gaps;
        for (double m : main) used += m;
        if (distribution_ == UIStackViewDistribution::equalSpacing && views.size() > 1) {
            // Leftover room widens the gaps, never below spacing. Example: length 300, three views
            // of 50, spacing 10: used 170, gap 10 + 130 / 2 = 75.
            gap = std::max(spacing_, spacing_ + (mainLength - used) / double(views.size() - 1));
        } else if (distribution_ == UIStackViewDistribution::fill) {
            // The first view with no size of its own takes up the difference.
            for (size_t i = 0; i < views.size(); ++i) {
                const double content = horizontal ? views[i]->intrinsicContentSize().width : views[i]->intrinsicContentSize().height;
                // A view counts as sized with a fixed length rule or a non-negative intrinsic
                // length; the first other view gets the leftover, which may shrink it, but not
                // below zero. If all are sized, the spare room stays empty at the trailing end.
                if (ConstraintLayout::fixedLength(*views[i], horizontal) || content >= 0) continue;
                main[i] = std::max(0.0, main[i] + mainLength - used);
                break;
            }
        }
    }

    double along = 0;
    for (size_t i = 0; i < views.size(); ++i) {
        double across = 0;
        if (alignment_ == UIStackViewAlignment::center) across = (crossLength - cross[i]) / 2;
        else if (alignment_ == UIStackViewAlignment::trailing) across = crossLength - cross[i];
        if (horizontal) {
            // Right to left measures the same running offset from the right edge. Example: width
            // 300, first view 100 wide gives x = 200.
            const double x = rtl ? size.width - along - main[i] : along;
            views[i]->setFrame(CGRect(x, across, main[i], cross[i]));
        } else {
            // Across a column, leading is the right side in right-to-left.
            const double x = rtl ? crossLength - across - cross[i] : across;
            views[i]->setFrame(CGRect(x, along, cross[i], main[i]));
        }
        along += main[i] + gap;
    }
}

void UIStackView::describe(DumpFields& fields) const {
    UIView::describe(fields);
    fields.emplace_back("axis", axis_ == UILayoutConstraintAxis::horizontal ? "horizontal" : "vertical");
    if (spacing_ != 0) fields.emplace_back("spacing", numberText(spacing_));
}
