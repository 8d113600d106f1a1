/*
 * Keeps the one first responder in a weak pointer shared by all responders. becomeFirstResponder
 * asks the current holder to resign before taking over, and the default touch handlers pass each
 * touch to nextResponder.
 */
#include "uikit/UIResponder.h"

namespace {
std::weak_ptr<UIResponder>& firstResponder() {
    // Held weakly, so a destroyed responder just leaves no first responder.
    static std::weak_ptr<UIResponder> responder;
    return responder;
}
}  // namespace

std::shared_ptr<UIResponder> UIResponder::currentFirstResponder() { return firstResponder().lock(); }

bool UIResponder::isFirstResponder() const { return currentFirstResponder().get() == this; }

bool UIResponder::becomeFirstResponder() {
    // Already being first returns true without calling didBecomeFirstResponder again.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto current = currentFirstResponder())
        if (!current->resignFirstResponder()) return false;
    // Needs shared ownership, since it uses shared_from_this.
    firstResponder() = std::static_pointer_cast<UIResponder>(shared_from_this());
    didBecomeFirstResponder();
    return true;
}

bool UIResponder::resignFirstResponder() {
    // Resigning when not first succeeds and calls nothing.
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    firstResponder().reset();
    didResignFirstResponder();
    return true;
}

bool UIResponder::canPerformAction(const std::string& action, const NSObjectPtr&) const { return respondsToSelector(action); }

void UIResponder::touchesBegan(const UITouchSet& touches, const UIEvent& event) {
    // Touches go up the responder chain until some responder has no next one.
    if (auto next = nextResponder()) next->touchesBegan(touches, event);
}
void UIResponder::touchesMoved(const UITouchSet& touches, const UIEvent& event) {
    if (auto next = nextResponder()) next->touchesMoved(touches, event);
}
void UIResponder::touchesEnded(const UITouchSet& touches, const UIEvent& event) {
    if (auto next = nextResponder()) next->touchesEnded(touches, event);
}
void UIResponder::touchesCancelled(const UITouchSet& touches, const UIEvent& event) {
    if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}
