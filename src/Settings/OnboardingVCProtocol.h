#pragma once

#include "Settings/OnboardingItemModel.h"

// What the onboarding presenter asks of its screen.
class OnboardingVCProtocol {
public:
    virtual ~OnboardingVCProtocol() = default;

    // Shows the slide at index (animated: scrolls to it). changed: the index
    // differs from the one shown before; isLast: it is the last slide.
    virtual void showSlide(const OnboardingItemModel& slide, int index, bool changed, bool isLast, bool animated) = 0;
    // Leaves onboarding: the tab bar, on its first tab, becomes the window's root.
    virtual void finishOnboarding() = 0;
};
