#pragma once

#include "uikit/UIGestureRecognizer.h"

// A discrete tap: recognised when the finger lifts close to where it went
// down, after numberOfTapsRequired such taps in quick succession.
class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using super = UIGestureRecognizer;
    using UIGestureRecognizer::UIGestureRecognizer;

    // Farther than this from the touch-down point, it is no tap.
    static constexpr double allowableMovement = 10;
    // The longest pause between the taps of a multiple tap, in seconds.
    static constexpr double maximumTapInterval = 0.35;

    int numberOfTapsRequired = 1;

protected:
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent& event) override;
    void reset() override;

private:
    CGPoint start_;
    int taps_ = 0;
    double lastTapEnd_ = 0;
};
