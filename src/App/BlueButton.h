#pragma once

#include "uikit/UIButton.h"

// The filled main action button of the app's screens, styled when loaded from a layout file.
class BlueButton : public UIButton {
public:
    using super = UIButton;
    using UIButton::UIButton;
    void awakeFromNib() override;
};
