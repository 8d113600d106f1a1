#pragma once

#include <string>

// One onboarding slide.
struct OnboardingItemModel {
    std::string image;  // the slide's animation in the app's resources
    std::string title;  // localised
    std::string text;   // localised

    bool operator==(const OnboardingItemModel&) const = default;
};
