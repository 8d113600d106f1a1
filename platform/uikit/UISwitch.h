/*
 * A fixed 51 by 31 point on/off control: both constructors, the intrinsic size and sizeThatFits
 * give that size whatever frame is passed, and a finger lifted inside flips the value and sends
 * value-changed.
 */
#pragma once

#include "uikit/UIControl.h"

// An on/off control; a tap flips it and sends value-changed.
class UISwitch : public UIControl {
public:
    using super = UIControl;
    UISwitch() : UIControl(CGRect(0, 0, 51, 31)) {}
    explicit UISwitch(const CGRect& frame) : UIControl(CGRect(frame.origin, CGSize{51, 31})) {}

    bool isOn() const { return on_; }
    // Setting the value in code sends no value-changed, and animated has no effect.
    void setOn(bool on, bool animated = false) {
        (void)animated;
        on_ = on;
    }
    std::optional<UIColor> onTintColor;
    std::optional<UIColor> thumbTintColor;

    CGSize intrinsicContentSize() const override { return CGSize{51, 31}; }
    CGSize sizeThatFits(const CGSize&) const override { return CGSize{51, 31}; }
    void describe(DumpFields& fields) const override {
        UIControl::describe(fields);
        fields.emplace_back("on", on_ ? "true" : "false");
    }

protected:
    void endTracking(bool inside) override {
        if (!inside) return;
        on_ = !on_;
        sendActions(UIControlEventValueChanged);
    }

private:
    bool on_ = false;
};
