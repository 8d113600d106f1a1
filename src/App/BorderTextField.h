#pragma once

#include <optional>

#include "uikit/UITextField.h"

// The bordered input field with an error state; its text sits 15 points in
// from each side.
class BorderTextField : public UITextField {
public:
    using super = UITextField;
    BorderTextField() = default;
    explicit BorderTextField(const CGRect& frame) : UITextField(frame) {}

    UIEdgeInsets padding{0, 15, 0, 15};

    CGRect textRect(const CGRect& bounds) const override { return insetRect(bounds, padding); }
    CGRect placeholderRect(const CGRect& bounds) const override { return insetRect(bounds, padding); }
    CGRect editingRect(const CGRect& bounds) const override { return insetRect(bounds, padding); }

    void awakeFromNib() override;
    // Red for an error, else the border colour of the interface style in force.
    virtual void updateBorder(bool error);
    // The colour updateBorder gives; other bordered inputs follow the same rule.
    static std::optional<UIColor> borderColor(bool error);
};
