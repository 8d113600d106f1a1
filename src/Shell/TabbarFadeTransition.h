#pragma once

#include "uikit/UIViewControllerTransitioning.h"

// A tab switch: the new tab fades in over the old one, which stays opaque.
class TabbarFadeTransition : public UIViewControllerAnimatedTransitioning {
public:
    double transitionDuration(UIViewControllerContextTransitioning&) override { return 0.3; }
    void animateTransition(UIViewControllerContextTransitioning& context) override;
    void animationEnded(bool) override {}
};
