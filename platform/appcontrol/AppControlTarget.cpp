#include "appcontrol/AppControlTarget.h"

#include "backend/RemoteConfig.h"
#include "uikit/UIApplication.h"
#include "uikit/UITabBar.h"
#include "uikit/UITextField.h"
#include "uikit/UIViewController.h"
#include "uikit/UIWindow.h"
#include "uikit/ViewDump.h"
#include "usernotifications/UNUserNotificationCenter.h"

namespace {
// Later subviews lie above earlier ones, so search them first.
std::shared_ptr<UIView> frontmost(const std::shared_ptr<UIView>& view, const std::string& identifier) {
    if (view->isHidden()) return nullptr;
    const auto& subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto found = frontmost(*it, identifier)) return found;
    }
    return view->accessibilityIdentifier == identifier ? view : nullptr;
}

template <typename View>
std::shared_ptr<View> frontmostOfClass(const std::shared_ptr<UIView>& view) {
    if (view->isHidden()) return nullptr;
    const auto& subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto found = frontmostOfClass<View>(*it)) return found;
    }
    return std::dynamic_pointer_cast<View>(view);
}

// Presenting and dismissing screens run on the clock without a layer animation.
bool animating(const UIView& view, double now) {
    if (auto controller = view.viewController(); controller && (controller->isBeingPresented() || controller->isBeingDismissed()))
        return true;
    for (const auto& key : view.layer().animationKeys()) {
        auto animation = view.layer().animation(key);
        if (animation && animation->endTime() > now) return true;
    }
    for (const auto& subview : view.subviews())
        if (animating(*subview, now)) return true;
    return false;
}
}  // namespace

std::shared_ptr<UIView> AppControlTarget::find(const std::string& identifier) {
    auto window = UIApplication::shared().keyWindow();
    if (!window || identifier.empty()) return nullptr;
    return frontmost(window, identifier);
}

bool AppControlTarget::tap(const std::string& identifier) {
    auto control = std::dynamic_pointer_cast<UIControl>(find(identifier));
    return control && control->tap();
}

bool AppControlTarget::type(const std::string& identifier, const std::string& text) {
    auto field = std::dynamic_pointer_cast<UITextField>(find(identifier));
    if (!field || !field->isEnabled()) return false;
    field->typeText(text);
    return true;
}

bool AppControlTarget::tapTab(const std::variant<std::size_t, std::string>& item) {
    auto window = UIApplication::shared().keyWindow();
    auto bar = window ? frontmostOfClass<UITabBar>(window) : nullptr;
    if (!bar) return false;
    if (auto index = std::get_if<std::size_t>(&item)) return bar->tapItem(*index);
    const auto& title = std::get<std::string>(item);
    for (std::size_t i = 0; i < bar->items.size(); ++i)
        if (bar->items[i]->title == title) return bar->tapItem(i);
    return false;
}

bool AppControlTarget::animationsEnded() {
    auto window = UIApplication::shared().keyWindow();
    return !window || !animating(*window, CACurrentMediaTime());
}

bool AppControlTarget::snapshot(const std::filesystem::path& file) {
    auto window = UIApplication::shared().keyWindow();
    return window && snapshot_ && snapshot_(*window, file);
}

std::string AppControlTarget::dump() {
    auto window = UIApplication::shared().keyWindow();
    return window ? ViewDump::dump(*window) : std::string();
}

void AppControlTarget::deliverPush(const PropertyDictionary& payload) {
    UNUserNotificationCenter::current().presentNotification(payload);
}

void AppControlTarget::deliverRemoteConfig(const std::map<std::string, std::string>& values) {
    RemoteConfig::remoteConfig()->deliverUpdate(values);
}

void AppControlTarget::quit() {
    if (quit_) quit_();
}
