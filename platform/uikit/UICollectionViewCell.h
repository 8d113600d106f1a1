/*
 * A collection item view that carries a reuse identifier, a selected flag and a content view.
 * Layout keeps the content view at subview index 0 and sizes it to fill the bounds. The dump adds
 * the identifier and the selection only when they are set.
 */
#pragma once

#include <memory>
#include <string>

#include "uikit/UIView.h"

// One item of a collection; reused by its identifier.
class UICollectionViewCell : public UIView {
public:
    using super = UIView;
    UICollectionViewCell() : contentView_(std::make_shared<UIView>()) {}

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    virtual void prepareForReuse() {}

    void layoutSubviews() override {
        UIView::layoutSubviews();
        // The content view is inserted lazily, on the first layout, at index 0. Subviews added
        // directly to the cell before or after that stay above it.
        if (!contentView_->superview()) insertSubview(contentView_, 0);
        contentView_->setFrame(CGRect(0, 0, bounds().size.width, bounds().size.height));
    }
    void describe(DumpFields& fields) const override {
        UIView::describe(fields);
        if (!reuseIdentifier_.empty()) fields.emplace_back("reuse", reuseIdentifier_);
        if (selected_) fields.emplace_back("selected", "true");
    }

private:
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    bool selected_ = false;
};
