#pragma once

#include <functional>
#include <memory>

#include "control/ControlTarget.h"

class UIView;

// The control socket's hold on the running app. Views are found by
// accessibility identifier in the key window, frontmost first, skipping
// hidden ones; pushes arrive as notifications shown while the app is in front;
// remote values arrive through the remote configuration's update listener.
class AppControlTarget : public ControlTarget {
public:
    // quit ends the app's run loop.
    explicit AppControlTarget(std::function<void()> quit) : quit_(std::move(quit)) {}

    bool tap(const std::string& identifier) override;
    bool type(const std::string& identifier, const std::string& text) override;
    std::string dump() override;
    void deliverPush(const PropertyDictionary& payload) override;
    void deliverRemoteConfig(const std::map<std::string, std::string>& values) override;
    void quit() override;

private:
    static std::shared_ptr<UIView> find(const std::string& identifier);
    std::function<void()> quit_;
};
