#include "Auth/OTPTextField.h"

bool OTPTextField::deleteBackward() {
    if (!text().empty()) return UITextField::deleteBackward();
    // Tag 0 is the row's own, so the first field finds no field before it.
    auto row = superview();
    auto previous = row ? std::dynamic_pointer_cast<UITextField>(row->viewWithTag(tag() - 1)) : nullptr;
    return previous && previous->becomeFirstResponder();
}
