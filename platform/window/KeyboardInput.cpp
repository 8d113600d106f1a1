/*
 * Turns desktop key presses into touch-screen actions on one window. Typed text and editing keys
 * go to the focused text field or editable text view. Tab moves focus among fields a tap could
 * reach. Escape taps a close or cancel control, or else goes back in navigation. Copy and paste
 * bridge the desktop clipboard and the general pasteboard. Focus is read from the current first
 * responder on each call, and a field takes precedence over a text view.
 */
#include "window/KeyboardInput.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "uikit/UIAlertController.h"
#include "uikit/UIButton.h"
#include "uikit/UINavigationController.h"
#include "uikit/UIPasteboard.h"
#include "uikit/UITabBarController.h"
#include "uikit/UITextField.h"
#include "uikit/UITextView.h"
#include "uikit/UIWindow.h"

namespace {
std::shared_ptr<UITextField> focusedField() {
    auto field = std::dynamic_pointer_cast<UITextField>(UIResponder::currentFirstResponder());
    // A disabled field holding focus gets no input.
    return field && field->isEnabled() ? field : nullptr;
}

std::shared_ptr<UITextView> focusedTextView() {
    auto box = std::dynamic_pointer_cast<UITextView>(UIResponder::currentFirstResponder());
    return box && box->isEditable ? box : nullptr;
}

CGPoint centreInWindow(const UIView& view, const UIWindow& window) {
    const CGRect b = view.bounds();
    return view.convert(CGPoint{b.midX(), b.midY()}, &window);
}

// Whether a finger at the view's centre would land on it.
bool reachable(UIWindow& window, const UIView& view) {
    const CGPoint centre = centreInWindow(view, window);
    // A centre outside the window's bounds, as with a field scrolled off screen, is not reachable.
    if (!window.bounds().contains(centre)) return false;
    auto hit = window.hitTest(centre);
    return hit && (hit.get() == &view || hit->isDescendant(view));
}

void collect(const std::shared_ptr<UIView>& view, const std::function<bool(const std::shared_ptr<UIView>&)>& take,
             std::vector<std::shared_ptr<UIView>>& found) {
    if (view->isHidden()) return;
    if (take(view)) found.push_back(view);
    // Parents come before their children, and siblings follow subview order, which is the order
    // Tab walks.
    for (const auto& child : view->subviews()) collect(child, take, found);
}

bool takesTyping(const std::shared_ptr<UIView>& view) {
    if (auto field = std::dynamic_pointer_cast<UITextField>(view)) return field->isEnabled();
    if (auto box = std::dynamic_pointer_cast<UITextView>(view)) return box->isEditable;
    return false;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The screen presented last and still shown, if any.
std::shared_ptr<UIViewController> topPresented(const UIWindow& window) {
    const auto& views = window.subviews();
    // Later subviews are in front, so walking from the end finds the screen presented on top; one
    // being dismissed is skipped.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        auto controller = (*it)->viewController();
        if (controller && controller->presentingViewController() && !controller->isBeingDismissed()) return controller;
    }
    return nullptr;
}

// The navigation controller, innermost first, that shows more than its root.
std::shared_ptr<UINavigationController> navigationWithBack(const std::shared_ptr<UIViewController>& controller) {
    if (!controller) return nullptr;
    // Only the selected tab is searched, so Escape does not go back in a tab that is not shown.
    if (auto tabs = std::dynamic_pointer_cast<UITabBarController>(controller)) return navigationWithBack(tabs->selectedViewController());
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(controller);
    if (!navigation) return nullptr;
    // An inner stack that can go back is chosen before the stack holding it.
    if (auto inner = navigationWithBack(navigation->topViewController())) return inner;
    return navigation->viewControllers().size() > 1 ? navigation : nullptr;
}
}  // namespace

void KeyboardInput::text(const std::string& text) {
    if (text.empty()) return;
    if (auto field = focusedField())
        field->insertText(text);
    else if (auto box = focusedTextView())
        box->insertText(text);
}

void KeyboardInput::key(WindowKey key, bool shift) {
    auto window = window_.lock();
    if (!window) return;
    auto field = focusedField();
    // Only one receiver is used: a focused field wins, so the text view is looked up only when
    // there is none.
    auto box = field ? nullptr : focusedTextView();
    switch (key) {
        case WindowKey::backspace:
            if (field) field->deleteBackward();
            if (box) box->deleteBackward();
            break;
        case WindowKey::enter:
            // A field handles Return itself, while a text view receives a newline.
            if (field) field->pressReturn();
            if (box) box->insertText("\n");
            break;
        case WindowKey::tab: moveFocus(window, shift); break;
        case WindowKey::escape: escape(*window); break;
        // The desktop clipboard's text is copied into the pasteboard first, so paste sees what the
        // user copied outside the app.
        case WindowKey::paste: {
            // The desktop's clipboard is the pasteboard the field pastes from.
            if (clipboard_.read)
                if (auto text = clipboard_.read()) UIPasteboard::general().string = *text;
            // A field pastes by itself; a text view gets the pasteboard text inserted, and only
            // when there is some.
            if (field)
                field->paste();
            else if (box && UIPasteboard::general().hasStrings())
                box->insertText(*UIPasteboard::general().string);
            break;
        }
        case WindowKey::copy: {
            // Fields select nothing, so the whole text is copied; never a secret.
            std::optional<std::string> text;
            // A secure field yields nothing, so a password stays off both clipboards.
            if (field && !field->isSecureTextEntry) text = field->text();
            if (box) text = box->text();
            if (text) {
                UIPasteboard::general().string = *text;
                if (clipboard_.write) clipboard_.write(*text);
            }
            break;
        }
    }
}

void KeyboardInput::moveFocus(const std::shared_ptr<UIWindow>& window, bool backwards) {
    // Layout runs first so hit tests and centres use current frames.
    window->layoutIfNeeded();
    std::vector<std::shared_ptr<UIView>> fields;
    collect(window, takesTyping, fields);
    std::erase_if(fields, [&](const auto& view) { return !reachable(*window, *view); });
    if (fields.empty()) return;
    auto current = std::find(fields.begin(), fields.end(), std::dynamic_pointer_cast<UIView>(UIResponder::currentFirstResponder()));
    // With focus outside the list, Tab starts at the first field and Shift-Tab at the last.
    std::size_t index = 0;
    if (current != fields.end()) {
        const std::size_t at = std::size_t(current - fields.begin());
        // Example with three fields and focus on the last (at 2): Tab gives (2+1)%3 = 0, wrapping
        // to the first; Shift-Tab from 0 gives (0+3-1)%3 = 2.
        index = backwards ? (at + fields.size() - 1) % fields.size() : (at + 1) % fields.size();
    } else if (backwards) {
        index = fields.size() - 1;
    }
    fields[index]->becomeFirstResponder();
}

void KeyboardInput::escape(UIWindow& window) {
    window.layoutIfNeeded();
    if (auto top = topPresented(window)) {
        std::shared_ptr<UIView> target;
        if (auto alert = std::dynamic_pointer_cast<UIAlertController>(top)) {
            // Its cancel action, else its only one (an "OK"); with choices and
            // none of them a cancel, Escape chooses nothing.
            const auto& actions = alert->actions();
            auto cancel = std::find_if(actions.begin(), actions.end(),
                                       [](const auto& action) { return action->style == UIAlertActionStyle::cancel; });
            if (cancel == actions.end() && actions.size() == 1) cancel = actions.begin();
            if (cancel != actions.end()) {
                std::vector<std::shared_ptr<UIView>> buttons;
                // The button is found by its accessibility identifier, "alert." followed by the
                // action's title; an untitled action looks for "alert." alone.
                const std::string name = "alert." + (*cancel)->title.value_or("");
                collect(alert->view(), [&](const auto& view) { return view->accessibilityIdentifier == name; }, buttons);
                if (!buttons.empty()) target = buttons.front();
            }
        } else {
            std::vector<std::shared_ptr<UIView>> buttons;
            collect(top->view(),
                    [](const auto& view) {
                        auto button = std::dynamic_pointer_cast<UIButton>(view);
                        if (!button || !button->isEnabled()) return false;
                        // Identifiers are compared in lower case, so "closeButton" and "Cancel"
                        // both match.
                        const std::string name = lowered(button->accessibilityIdentifier);
                        return name.find("close") != std::string::npos || name.find("cancel") != std::string::npos;
                    },
                    buttons);
            for (const auto& button : buttons)
                if (reachable(window, *button)) {
                    target = button;
                    break;
                }
        }
        // Escape acts through a tap at the target's centre, so the button runs its usual action; a
        // target covered by another view is not tapped.
        if (target && reachable(window, *target)) window.tap(centreInWindow(*target, window));
        // A presented screen takes Escape even when nothing on it is tapped, and the navigation
        // behind it is left alone.
        return;
    }
    // Back as the back button goes: a key is no finger, and a swipe acted out on
    // the live clock could be cut short by a busy loop. A screen that refuses the
    // swipe back refuses Escape too.
    auto navigation = navigationWithBack(window.rootViewController());
    // Example: with a stack of two controllers and the swipe-back recognizer enabled, the top one
    // is popped; with the recognizer disabled, nothing happens.
    if (navigation && navigation->interactivePopGestureRecognizer()->isEnabled) navigation->popViewController(true);
}

std::optional<CGRect> KeyboardInput::typingRect(UIWindow& window) {
    std::shared_ptr<UIView> view = focusedField();
    if (!view) view = focusedTextView();
    if (!view || view->window().get() != &window) return std::nullopt;
    const CGRect b = view->bounds();
    // Only the origin is converted into window coordinates; the size is the view's own bounds
    // size.
    return CGRect(view->convert(b.origin, &window), b.size);
}
