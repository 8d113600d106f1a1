#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "uikit/UIControl.h"
#include "uikit/UIImage.h"
#include "uikit/UIImageView.h"
#include "uikit/UILabel.h"

enum class UIButtonType { custom, system };

// A tappable control with a title, a title colour and an image per state.
class UIButton : public UIControl {
public:
    using super = UIControl;
    UIButton();
    explicit UIButton(const CGRect& frame);
    explicit UIButton(UIButtonType type) : UIButton() { buttonType = type; }

    UIButtonType buttonType = UIButtonType::system;

    void setTitle(std::optional<std::string> title, UIControlState state = UIControlStateNormal);
    // The title for state, falling back to the normal state's.
    std::optional<std::string> title(UIControlState state = UIControlStateNormal) const;
    std::optional<std::string> currentTitle() const { return title(state()); }
    void setTitleColor(std::optional<UIColor> color, UIControlState state = UIControlStateNormal);
    std::optional<UIColor> titleColor(UIControlState state = UIControlStateNormal) const;
    void setImage(std::optional<UIImage> image, UIControlState state = UIControlStateNormal);
    std::optional<UIImage> image(UIControlState state = UIControlStateNormal) const;
    void setAttributedTitle(std::optional<AttributedString> title, UIControlState state = UIControlStateNormal);
    std::optional<AttributedString> attributedTitle(UIControlState state = UIControlStateNormal) const;

    // The label that draws the current title (font, lines, alignment live here).
    UILabel& titleLabel() const { return *titleLabel_; }
    UIImageView& imageView() const { return *imageView_; }
    UIEdgeInsets titleEdgeInsets;
    UIEdgeInsets imageEdgeInsets;
    UIEdgeInsets contentEdgeInsets;
    // Where the title sits inside the bounds after the insets.
    CGRect titleRect() const;

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    // The image and the title side by side, with the insets.
    CGSize sizeThatFits(const CGSize& size) const override;
    CGSize intrinsicContentSize() const override { return sizeThatFits(CGSize{0, 0}); }
    void describe(DumpFields& fields) const override;

private:
    template <class V>
    static std::optional<V> lookup(const std::map<unsigned, V>& table, UIControlState state) {
        auto it = table.find(state);
        if (it != table.end()) return it->second;
        it = table.find(UIControlStateNormal);
        if (it != table.end()) return it->second;
        return std::nullopt;
    }
    void refresh();

    std::map<unsigned, std::string> titles_;
    std::map<unsigned, UIColor> titleColors_;
    std::map<unsigned, UIImage> images_;
    std::map<unsigned, AttributedString> attributedTitles_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_;
};
