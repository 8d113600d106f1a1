#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uikit/NSObject.h"
#include "uikit/UITouch.h"

class UIView;
class UIGestureRecognizer;

class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer&) { return true; }
};

// ended is also the state of a recognised discrete gesture (a tap).
enum class UIGestureRecognizerState { possible, began, changed, ended, cancelled, failed };

// Watches the touches that land on its view (or the view's subviews) before
// the views do, and sends its actions when the gesture is recognised. The
// window delivers every phase; subclasses move the state. When a recogniser
// begins, the other recognisers of its touches fail, and with
// cancelsTouchesInView the touched views hear touchesCancelled and nothing more.
class UIGestureRecognizer : public NSObject {
public:
    using super = NSObject;
    using Handler = std::function<void(UIGestureRecognizer&)>;

    UIGestureRecognizer() = default;
    UIGestureRecognizer(std::weak_ptr<NSObject> target, std::string action) { addTarget(std::move(target), std::move(action)); }

    void addTarget(std::weak_ptr<NSObject> target, std::string action) { targets_.push_back({std::move(target), std::move(action), {}}); }
    void addHandler(Handler handler) { targets_.push_back({{}, {}, std::move(handler)}); }

    std::shared_ptr<UIView> view() const { return view_.lock(); }
    // Set by UIView::addGestureRecognizer.
    void attach(const std::shared_ptr<UIView>& view) { view_ = view; }

    std::weak_ptr<UIGestureRecognizerDelegate> delegate;
    bool isEnabled = true;
    bool cancelsTouchesInView = true;
    UIGestureRecognizerState state() const { return state_; }

    // The first touch's position in view's coordinates (the window's when null).
    CGPoint location(const UIView* view) const;
    size_t numberOfTouches() const { return touches_.size(); }

    // The window hands every phase of a touch here: the recogniser keeps its
    // list of touches and runs the phase's handler; once its last touch is
    // gone, an ended, cancelled or failed gesture goes back to possible.
    void handle(const std::shared_ptr<UITouch>& touch, const UIEvent& event);
    // Another recogniser of the same touch began: this one gives up.
    void fail();

protected:
    // The phases, for subclasses; a failed or finished gesture hears none.
    virtual void touchesBegan(const UITouchSet&, const UIEvent&) {}
    virtual void touchesMoved(const UITouchSet&, const UIEvent&) {}
    virtual void touchesEnded(const UITouchSet&, const UIEvent&) {}
    virtual void touchesCancelled(const UITouchSet&, const UIEvent&) {}

    // Moves the state. Leaving possible asks the delegate and the touched
    // views first; a refusal fails the gesture. Actions go out for every
    // state but possible and failed.
    void setState(UIGestureRecognizerState state);
    // Subclasses forget their gesture here, when a recognised, cancelled or
    // failed gesture has lost its last touch. A gesture still possible (a tap
    // waiting for the next one) keeps what it has.
    virtual void reset() {}
    const UITouchSet& touches() const { return touches_; }

private:
    bool shouldBegin();
    void takeOverTouches();
    void sendActions();

    struct Target {
        std::weak_ptr<NSObject> target;
        std::string action;
        Handler handler;
    };
    std::vector<Target> targets_;
    std::weak_ptr<UIView> view_;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::possible;
    UITouchSet touches_;
};
