#pragma once

#include "uikit/UITextField.h"

// A borderless light-on-dark input field that refuses pasting.
class ProjectTextField : public UITextField {
public:
    using super = UITextField;
    using UITextField::UITextField;
    void awakeFromNib() override;
    bool canPerformAction(const std::string& action, const NSObjectPtr& sender) const override;
};
