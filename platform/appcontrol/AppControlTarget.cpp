#include "appcontrol/AppControlTarget.h"

#include "backend/RemoteConfig.h"
#include "uikit/UIApplication.h"
#include "uikit/UITextField.h"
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
