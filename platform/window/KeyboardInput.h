#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "uikit/Geometry.h"
#include "window/WindowEvent.h"

class UIWindow;

// Turns the keyboard into what the phone's keyboard does to the focused
// field (typed and composed text arrives whole, Backspace deletes, Enter is
// the Return key, Tab moves to the next field) and the desktop clipboard
// into the pasteboard. Escape is a finger too: it taps the cancel action of
// the top alert (else its only action), or the close or cancel button of the
// top presented screen, else goes back as the back button does.
class KeyboardInput {
public:
    struct Clipboard {
        std::function<std::optional<std::string>()> read;
        std::function<void(const std::string&)> write;
    };
    KeyboardInput(std::weak_ptr<UIWindow> window, Clipboard clipboard)
        : window_(std::move(window)), clipboard_(std::move(clipboard)) {}

    void text(const std::string& text);
    void key(WindowKey key, bool shift);

    // Where the field that takes typing now lies, in window points; none
    // when no field does.
    static std::optional<CGRect> typingRect(UIWindow& window);

private:
    void moveFocus(const std::shared_ptr<UIWindow>& window, bool backwards);
    void escape(UIWindow& window);

    std::weak_ptr<UIWindow> window_;
    Clipboard clipboard_;
};
