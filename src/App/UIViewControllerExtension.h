#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uikit/UIAlertController.h"
#include "uikit/UIView.h"
#include "uikit/UIViewController.h"

// One button of showActionAlert.
struct AlertButton {
    UIAlertActionStyle type = UIAlertActionStyle::defaultStyle;
    std::string text;
};

// The tag reserved for the blur view behind alerts.
inline constexpr int blurViewTag = 1311191;

// Later on the main queue: the blur, then an alert with one "OK" button that removes it.
void showAlert(UIViewController& controller, const std::optional<std::string>& title, const std::optional<std::string>& message);
// At once: an alert or action sheet with one button per entry; handler gets the tapped index.
void showActionAlert(UIViewController& controller, const std::string& title, const std::string& message, UIAlertControllerStyle style,
                     const std::vector<AlertButton>& buttons, std::function<void(int)> handler);
// Fades a blur in over the screen (or over container).
void addBlur(UIViewController& controller, const std::shared_ptr<UIView>& container = nullptr);
// Fades the blur out and removes it; nothing when there is none.
void removeBlur(UIViewController& controller);
