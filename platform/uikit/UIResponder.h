#pragma once

#include <memory>
#include <string>

#include "uikit/NSObject.h"
#include "uikit/UITouch.h"

// Standard edit-menu actions, as canPerformAction receives them.
namespace UIAction {
inline constexpr const char* paste = "paste:";
inline constexpr const char* copy = "copy:";
inline constexpr const char* cut = "cut:";
inline constexpr const char* select = "select:";
inline constexpr const char* selectAll = "selectAll:";
inline constexpr const char* deleteText = "delete:";
}  // namespace UIAction

// Something that can take the keyboard focus. One responder of the process is
// first at a time.
class UIResponder : public NSObject {
public:
    using super = NSObject;

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static std::shared_ptr<UIResponder> currentFirstResponder();

    // Whether the edit menu offers action (paste:, copy:…).
    virtual bool canPerformAction(const std::string& action, const NSObjectPtr& sender) const;

    // Who hears what this responder leaves: a view's controller or superview,
    // a controller's view's superview.
    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }
    // Touches reach the view hit-testing found; whatever a responder does not
    // handle itself travels up the chain.
    virtual void touchesBegan(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesMoved(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesEnded(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesCancelled(const UITouchSet& touches, const UIEvent& event);

protected:
    // Hooks around the focus change, for text inputs.
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
};
