#pragma once

#include "uikit/CAAnimation.h"

// The fade-in of a new window root: from 0.7 to full opacity in 0.2 s.
class FadeInAdnimation : public CABasicAnimation {
public:
    FadeInAdnimation() : CABasicAnimation("opacity") {
        duration = 0.2;
        fromValue = 0.7;
        toValue = 1.0;
        fillMode = kCAFillModeForwards;
        isRemovedOnCompletion = false;
    }
};
