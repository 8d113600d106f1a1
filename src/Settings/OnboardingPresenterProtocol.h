#pragma once

#include <optional>
#include <vector>

#include "Settings/OnboardingItemModel.h"

// The onboarding screen's view of its presenter.
class OnboardingPresenterProtocol {
public:
    virtual ~OnboardingPresenterProtocol() = default;

    virtual const std::vector<OnboardingItemModel>& items() const = 0;
    virtual int currentIndex() const = 0;

    // Shows the slide at index; an index outside the slides changes nothing.
    virtual void showItem(int index, bool animated) = 0;
    // Next tapped: the following slide, animated, or leaving after the last.
    virtual void next() = 0;
    // Skip tapped: leaving at once.
    virtual void skip() = 0;
    // The pager moved to offsetX: the page now shown when it differs from the
    // page of the last call (none otherwise); that slide is shown, not animated.
    virtual std::optional<int> scrolled(double offsetX, double pageWidth) = 0;
    // The key of the next button's title on page.
    virtual const char* nextTitleKey(int page) const = 0;
};
