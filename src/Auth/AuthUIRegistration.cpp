/*
 * Registers the sign-in classes with the class registry: the OTP input view and its text field by
 * name, named property setters that layout files apply to the input view, and factories for the
 * screens that layout files name as owners.
 */
#include "Auth/AuthUIRegistration.h"

#include "Auth/AuthVC.h"
#include "Auth/EnterCodeVC.h"
#include "Auth/OTPInputView.h"
#include "Auth/SettingsAccountVC.h"
#include "uikit/ClassRegistry.h"

void registerAuthUI() {
    auto& registry = ClassRegistry::shared();
    registry.registerClass<OTPInputView>("OTPInputView");
    registry.registerClass<OTPTextField>("OTPTextField");
    // Each setter assigns the layout file's value straight to the field of the same name on the
    // input view.
    registry.registerProperty<OTPInputView, int>("maximumDigits", [](OTPInputView& v, const int& n) { v.maximumDigits = n; });
    registry.registerProperty<OTPInputView, double>("borderWidth", [](OTPInputView& v, const double& w) { v.borderWidth = w; });
    registry.registerProperty<OTPInputView, std::optional<UIColor>>("borderColour",
                                                                    [](OTPInputView& v, const auto& c) { v.borderColour = c; });
    registry.registerProperty<OTPInputView, std::optional<UIColor>>("textColor", [](OTPInputView& v, const auto& c) { v.textColor = c; });
    registry.registerProperty<OTPInputView, UIFont>("font", [](OTPInputView& v, const UIFont& f) { v.font = f; });
    // The owner classes the layout files name; the screens themselves are
    // made with what their openers hand them.
    registry.registerFactory("AuthVC", [] { return std::make_shared<AuthVC>("", false); });
    // These factories pass empty texts, false flags and an empty weak manager reference.
    registry.registerFactory("EnterCodeVC", [] { return std::make_shared<EnterCodeVC>("", "", false); });
    registry.registerFactory("SettingsAccountVC", [] { return std::make_shared<SettingsAccountVC>("", std::weak_ptr<OpenVPNManager>{}); });
}
