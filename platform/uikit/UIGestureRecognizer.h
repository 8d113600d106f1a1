#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uikit/NSObject.h"

class UIView;
class UIGestureRecognizer;

class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer&) { return true; }
};

enum class UIGestureRecognizerState { possible, began, changed, ended, cancelled, failed };

// Recognises a gesture on its view and sends its actions. Headless: tests (or
// the containers) call recognize() when the gesture happens.
class UIGestureRecognizer : public NSObject {
public:
    using super = NSObject;
    using Handler = std::function<void(UIGestureRecognizer&)>;

    UIGestureRecognizer() = default;
    UIGestureRecognizer(std::weak_ptr<NSObject> target, std::string action) { addTarget(std::move(target), std::move(action)); }

    void addTarget(std::weak_ptr<NSObject> target, std::string action) { targets_.push_back({std::move(target), std::move(action), {}}); }
    void addHandler(Handler handler) { targets_.push_back({{}, {}, std::move(handler)}); }

    std::shared_ptr<UIView> view() const { return view_.lock(); }
    void attach(const std::shared_ptr<UIView>& view) { view_ = view; }

    std::weak_ptr<UIGestureRecognizerDelegate> delegate;
    bool isEnabled = true;
    bool cancelsTouchesInView = true;
    UIGestureRecognizerState state() const { return state_; }

    // The gesture happened: asks the delegate whether to begin; when it may,
    // sends the actions. Returns whether it began.
    bool recognize();

private:
    struct Target {
        std::weak_ptr<NSObject> target;
        std::string action;
        Handler handler;
    };
    std::vector<Target> targets_;
    std::weak_ptr<UIView> view_;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::possible;
};

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using super = UIGestureRecognizer;
    using UIGestureRecognizer::UIGestureRecognizer;
    int numberOfTapsRequired = 1;
};

class UIScreenEdgePanGestureRecognizer : public UIGestureRecognizer {
public:
    using super = UIGestureRecognizer;
    using UIGestureRecognizer::UIGestureRecognizer;
};
