#pragma once

#include <memory>

class UIWindow;

enum class UISceneActivationState { unattached, foregroundActive, foregroundInactive, background };

// One instance of the app's interface. Here every shown window has a scene of
// its own, active in the foreground until someone (a test) says otherwise.
class UIScene {
public:
    virtual ~UIScene() = default;
    UISceneActivationState activationState = UISceneActivationState::foregroundActive;
};

class UIWindowScene : public UIScene {
public:
    explicit UIWindowScene(std::weak_ptr<UIWindow> window) : window(std::move(window)) {}
    const std::weak_ptr<UIWindow> window;
};
