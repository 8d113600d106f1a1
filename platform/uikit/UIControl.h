#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uikit/UIView.h"

enum UIControlEvents : unsigned {
    UIControlEventTouchDown = 1u << 0,
    UIControlEventTouchUpInside = 1u << 6,
    UIControlEventTouchCancel = 1u << 8,
    UIControlEventValueChanged = 1u << 12,
    UIControlEventPrimaryActionTriggered = 1u << 13,
    UIControlEventEditingDidBegin = 1u << 16,
    UIControlEventEditingChanged = 1u << 17,
    UIControlEventEditingDidEnd = 1u << 18,
    UIControlEventEditingDidEndOnExit = 1u << 19,
    UIControlEventAllEditingEvents = 0xFu << 16,
    UIControlEventAllEvents = 0xFFFFFFFFu,
};
inline UIControlEvents operator|(UIControlEvents a, UIControlEvents b) { return UIControlEvents(unsigned(a) | unsigned(b)); }

enum UIControlState : unsigned {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1u << 0,
    UIControlStateDisabled = 1u << 1,
    UIControlStateSelected = 1u << 2,
};

// A view that sends actions to targets when events happen (taps, edits).
class UIControl : public UIView {
public:
    using super = UIView;
    using Handler = std::function<void(UIControl& sender)>;
    using UIView::UIView;

    // target's action (a selector of its class) runs for events; the target is held weakly.
    void addTarget(const std::shared_ptr<NSObject>& target, const std::string& action, UIControlEvents events);
    void removeTarget(const NSObject* target, const std::string& action, UIControlEvents events);
    // A closure for events (code that owns the control).
    void addAction(Handler handler, UIControlEvents events);
    // The selectors wired to events, for checks and dumps.
    std::vector<std::string> actions(const NSObject* target, UIControlEvents events) const;

    void sendActions(UIControlEvents events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    UIControlState state() const;

    // A tap without a finger (for code and unit tests): touch-down and a lift
    // inside, when the control takes touches. Returns whether it was delivered.
    bool tap();

    // A finger on the control: down highlights it and sends touch-down; the
    // highlight follows the finger in and out of the bounds; the lift ends
    // the tracking inside or outside; a cancel ends it outside and sends
    // touch-cancel. Touches do not travel on from a control.
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent& event) override;
    // A tap recogniser of an enclosing view does not take a tap on a control.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;
    bool isTracking() const { return tracking_; }

    void describe(DumpFields& fields) const override;

protected:
    // The finger lifted, inside the bounds or not: inside sends touch-up-inside.
    virtual void endTracking(bool inside);

private:
    struct Entry {
        std::weak_ptr<NSObject> target;
        bool hasTarget = false;
        std::string action;
        Handler handler;
        unsigned events;
    };
    std::vector<Entry> entries_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
};
