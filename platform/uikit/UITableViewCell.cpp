/*
 * Implements a table row whose visible content sits in a content view stretched over the whole
 * cell. The built-in labels and image are made on first access and added to that content view.
 * systemLayoutHeight measures the content by its top and bottom pins, and describe reports only
 * the state that differs from the defaults.
 */
#include "uikit/UITableViewCell.h"

#include <algorithm>
#include <limits>

#include "uikit/ConstraintLayout.h"

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)), contentView_(std::make_shared<UIView>()) {}

// The text label is pinned to all four content-view edges with 16 at leading and trailing and 0 at
// top and bottom, so systemLayoutHeight counts it with no spacing.
const std::shared_ptr<UILabel>& UITableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<UILabel>();
        contentView()->addSubview(textLabel_);
        textLabel_->constrain(NSLayoutAttribute::leading, 16, LayoutAnchor::superview());
        textLabel_->constrain(NSLayoutAttribute::trailing, 16, LayoutAnchor::superview());
        textLabel_->constrain(NSLayoutAttribute::top, 0, LayoutAnchor::superview());
        textLabel_->constrain(NSLayoutAttribute::bottom, 0, LayoutAnchor::superview());
    }
    return textLabel_;
}

const std::shared_ptr<UILabel>& UITableViewCell::detailTextLabel() {
    // With the default style no detail label is made and the returned pointer stays null.
    if (!detailTextLabel_ && style_ != UITableViewCellStyle::defaultStyle) {
        detailTextLabel_ = std::make_shared<UILabel>();
        detailTextLabel_->font = UIFont::systemFont(12);
        contentView()->addSubview(detailTextLabel_);
    }
    return detailTextLabel_;
}

const std::shared_ptr<UIImageView>& UITableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>();
        contentView()->addSubview(imageView_);
    }
    return imageView_;
}

// Only records the flag; the animated argument has no effect here, while subclasses can override
// to react.
void UITableViewCell::setSelected(bool selected, bool) { selected_ = selected; }

void UITableViewCell::layoutSubviews() {
    UIView::layoutSubviews();
    // The content view is added lazily at index 0, behind any views added to the cell directly.
    if (!contentView_->superview()) insertSubview(contentView_, 0);
    contentView_->setFrame(CGRect(0, 0, bounds().size.width, bounds().size.height));
}

double UITableViewCell::systemLayoutHeight(double width) {
    const auto current = frame();
    // At least 1 point tall so the layout pass has a non-zero height to work in; the original
    // frame is put back before returning.
    setFrame(CGRect(current.origin, CGSize{width, std::max(current.height(), 1.0)}));
    layoutIfNeeded();
    double height = 0;
    for (const auto& view : contentView_->subviews()) {
        if (view->isHidden()) continue;
        double top = 0, bottom = 0;
        for (const auto& rule : view->constraints()) {
            const auto reference = rule->anchor().reference;
            // Only active constraints to the superview or safe area give spacing; when several
            // match, the last top and bottom constants win.
            if (!rule->isActive() || (reference != LayoutAnchor::Reference::superview && reference != LayoutAnchor::Reference::safeArea))
                continue;
            if (rule->firstAttribute() == NSLayoutAttribute::top && rule->secondAttribute() == NSLayoutAttribute::top) top = rule->constant();
            if (rule->firstAttribute() == NSLayoutAttribute::bottom && rule->secondAttribute() == NSLayoutAttribute::bottom)
                bottom = rule->constant();
        }
        // A fixed height constraint if there is one, else the fitting height at the view's current
        // width: a label pinned top 8 and bottom 0 that fits at 20 gives 28.
        const double own = ConstraintLayout::fixedLength(*view, false).value_or(ConstraintLayout::fittingHeight(*view, view->frame().width()));
        height = std::max(height, top + own + bottom);
    }
    setFrame(current);
    // 44 when no visible subview gives a positive height, including an empty content view.
    return height > 0 ? height : 44;
}

void UITableViewCell::describe(DumpFields& fields) const {
    UIView::describe(fields);
    if (!reuseIdentifier_.empty()) fields.emplace_back("reuse", reuseIdentifier_);
    if (selected_) fields.emplace_back("selected", "true");
    // The separator is reported only when it differs from the default {0, 16, 0, 0}; a right inset
    // at double's maximum reads as hidden.
    if (separatorInset != UIEdgeInsets{0, 16, 0, 0}) {
        const bool hidden = separatorInset.right >= std::numeric_limits<double>::max();
        fields.emplace_back("separator", hidden ? "hidden" : numberText(separatorInset.left) + "," + numberText(separatorInset.right));
    }
    if (accessoryType != UITableViewCellAccessoryType::none) fields.emplace_back("accessory", std::to_string(int(accessoryType)));
}
