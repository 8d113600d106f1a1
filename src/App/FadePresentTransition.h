#pragma once

#include "uikit/CAAnimation.h"

// The short fade laid over the window when a screen is presented or closed
// with a fade.
class FadePresentTransition : public CATransition {
public:
    FadePresentTransition() {
        duration = 0.2;
        type = kCATransitionFade;
        subtype = kCATransitionFromBottom;
    }
};
