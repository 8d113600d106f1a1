/*
 * A navigation bar button described by an image, a title or a custom view, with a style, an
 * enabled flag and a target and action name; a tap hands the action name to the target's perform
 * with the item as sender.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "uikit/NSObject.h"
#include "uikit/UIImage.h"
#include "uikit/UIView.h"

enum class UIBarButtonItemStyle { plain, done };

// A button of a navigation bar: an image or title, and a target's action.
class UIBarButtonItem : public NSObject {
public:
    using super = NSObject;
    UIBarButtonItem() = default;
    UIBarButtonItem(std::optional<UIImage> image, UIBarButtonItemStyle style, const std::shared_ptr<NSObject>& target, std::string action)
        : image(std::move(image)), style(style), target(target), action(std::move(action)) {}
    UIBarButtonItem(std::string title, UIBarButtonItemStyle style, const std::shared_ptr<NSObject>& target, std::string action)
        : title(std::move(title)), style(style), target(target), action(std::move(action)) {}
    explicit UIBarButtonItem(std::shared_ptr<UIView> customView) : customView(std::move(customView)) {}

    std::optional<UIImage> image;
    std::optional<std::string> title;
    UIBarButtonItemStyle style = UIBarButtonItemStyle::plain;
    // Held weakly, so the item does not keep its target alive; once the target is gone, tap does
    // nothing.
    std::weak_ptr<NSObject> target;
    std::string action;
    std::shared_ptr<UIView> customView;
    std::optional<UIColor> tintColor;
    bool isEnabled = true;

    // A tap: the target performs the action with this item as sender.
    bool tap() {
        auto t = target.lock();
        // Returns false without performing when disabled, when the target is gone or when no
        // action is named.
        if (!isEnabled || !t || action.empty()) return false;
        return t->perform(action, shared_from_this());
    }
};
