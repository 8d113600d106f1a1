#pragma once

#include <vector>

#include "Settings/OnboardingItemModel.h"
#include "uikit/UITraitCollection.h"

// Builds the onboarding slides: three, each with its light or dark animation
// and its texts in the app language.
class OnboardingFactory {
public:
    std::vector<OnboardingItemModel> makeItems() const;

    // The style the slides follow: the first window's forced style, else the
    // system's. Before any window is shown, the stored theme decides (the
    // system's when it follows the system).
    static UIUserInterfaceStyle interfaceStyle();
};
