#pragma once

#include <string>

// Who hears the one-time code input: a whole code, an incomplete one, and
// the start of editing in any field.
class OTPViewDelegate {
public:
    virtual ~OTPViewDelegate() = default;
    virtual void otpEntered(const std::string& code) = 0;
    virtual void otpIncomplete() = 0;
    virtual void otpEditingBegan() = 0;
};
