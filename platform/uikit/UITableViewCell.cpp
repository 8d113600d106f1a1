#include "uikit/UITableViewCell.h"

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)), contentView_(std::make_shared<UIView>()) {}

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

void UITableViewCell::setSelected(bool selected, bool) { selected_ = selected; }

void UITableViewCell::layoutSubviews() {
    UIView::layoutSubviews();
    if (!contentView_->superview()) insertSubview(contentView_, 0);
    contentView_->setFrame(CGRect(0, 0, bounds().size.width, bounds().size.height));
}

void UITableViewCell::describe(DumpFields& fields) const {
    UIView::describe(fields);
    if (!reuseIdentifier_.empty()) fields.emplace_back("reuse", reuseIdentifier_);
    if (selected_) fields.emplace_back("selected", "true");
    if (accessoryType != UITableViewCellAccessoryType::none) fields.emplace_back("accessory", std::to_string(int(accessoryType)));
}
