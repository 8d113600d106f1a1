#pragma once

#include <memory>

#include "App/BlueButton.h"
#include "App/RouterProtocol.h"
#include "App/ViewController.h"
#include "uikit/UIButton.h"

// The paged introduction a new user sees once. Leaving it, by skip or by
// next on the last slide, asks the router (set by the creator) for the tab bar.
class OnboardingScrollViewVC : public ViewController {
public:
    using super = ViewController;

    std::weak_ptr<BlueButton> nextButton;
    std::weak_ptr<UIButton> skipButton;
    std::weak_ptr<RouterProtocol> router;

    void skipTapped(const NSObjectPtr& sender);
    void nextTap(const NSObjectPtr& sender);
    void finishOnboarding();

protected:
    void declareConnections(Connections& c) override;
};
