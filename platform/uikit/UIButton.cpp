/*
 * Keeps titles, attributed titles, title colours and images in tables keyed by control state and
 * shows the entries for the current state. Each setter writes or erases one entry and then calls
 * refresh, which looks the current state up, falling back to the normal state, and pushes the
 * result into the title label and image view. Enabling or selecting also refreshes, since either
 * changes the state the lookup uses.
 */
#include "uikit/UIButton.h"

#include <algorithm>

UIButton::UIButton() : titleLabel_(std::make_shared<UILabel>()), imageView_(std::make_shared<UIImageView>()) {
    titleLabel_->textColor = UIColor::systemBlue();
    titleLabel_->font = UIFont::systemFont(15);
}

UIButton::UIButton(const CGRect& frame) : UIButton() { setFrame(frame); }

void UIButton::refresh() {
    auto s = state();
    // An attributed title for the state wins over a plain one.
    if (auto attributed = lookup(attributedTitles_, s)) titleLabel_->setAttributedText(*attributed);
    else titleLabel_->setText(lookup(titles_, s));
    // With no colour for the state or for normal, the label keeps the colour it had, starting with
    // system blue.
    if (auto color = lookup(titleColors_, s)) titleLabel_->textColor = *color;
    imageView_->image = lookup(images_, s);
    // A new title or image may change what sizeThatFits reports.
    invalidateIntrinsicContentSize();
}

void UIButton::setTitle(std::optional<std::string> title, UIControlState state) {
    // A null value erases the state's entry, so that state falls back to the normal one.
    if (title) titles_[state] = *title;
    else titles_.erase(state);
    refresh();
}

std::optional<std::string> UIButton::title(UIControlState state) const { return lookup(titles_, state); }

void UIButton::setTitleColor(std::optional<UIColor> color, UIControlState state) {
    if (color) titleColors_[state] = *color;
    else titleColors_.erase(state);
    refresh();
}

std::optional<UIColor> UIButton::titleColor(UIControlState state) const { return lookup(titleColors_, state); }

void UIButton::setImage(std::optional<UIImage> image, UIControlState state) {
    if (image) images_[state] = *image;
    else images_.erase(state);
    refresh();
}

std::optional<UIImage> UIButton::image(UIControlState state) const { return lookup(images_, state); }

void UIButton::setAttributedTitle(std::optional<AttributedString> title, UIControlState state) {
    if (title) attributedTitles_[state] = *title;
    else attributedTitles_.erase(state);
    refresh();
}

std::optional<AttributedString> UIButton::attributedTitle(UIControlState state) const { return lookup(attributedTitles_, state); }

void UIButton::setEnabled(bool enabled) {
    UIControl::setEnabled(enabled);
    refresh();
}

void UIButton::setSelected(bool selected) {
    UIControl::setSelected(selected);
    refresh();
}

CGRect UIButton::titleRect() const { return insetRect(insetRect(bounds(), contentEdgeInsets), titleEdgeInsets); }

CGSize UIButton::sizeThatFits(const CGSize& size) const {
    auto text = titleLabel_->sizeThatFits(size);
    const CGSize image = imageView_->image ? imageView_->image->size() : CGSize{};
    // With a 20 by 20 image, a 60 by 18 title, content insets of 4 on every side and a title left
    // inset of 8: width 20 + 60 + 4 + 4 + 8 = 96, height max(20, 18) + 4 + 4 = 28.
    return CGSize{image.width + text.width + contentEdgeInsets.left + contentEdgeInsets.right + titleEdgeInsets.left + titleEdgeInsets.right,
                  std::max(image.height, text.height) + contentEdgeInsets.top + contentEdgeInsets.bottom};
}

void UIButton::describe(DumpFields& fields) const {
    UIControl::describe(fields);
    if (auto t = titleLabel_->text()) fields.emplace_back("title", "\"" + *t + "\"");
    fields.emplace_back("titleColor", hexString(titleLabel_->textColor.resolved(traitCollection().userInterfaceStyle)));
    if (imageView_->image) fields.emplace_back("image", imageView_->image->description());
}
