#pragma once

#include "uikit/UITextField.h"

// One character of the one-time code. The delete key in an empty field hands
// the focus to the field before it (the one whose tag is one less) and
// deletes nothing there.
class OTPTextField : public UITextField {
public:
    using super = UITextField;
    using UITextField::UITextField;

    bool deleteBackward() override;
};
