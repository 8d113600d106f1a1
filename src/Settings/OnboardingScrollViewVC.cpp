#include "Settings/OnboardingScrollViewVC.h"

#include "analytics/AnalyticsClient.h"

// Slides are not built yet, so next on the first page is next on the last.
void OnboardingScrollViewVC::nextTap(const NSObjectPtr&) { finishOnboarding(); }

void OnboardingScrollViewVC::finishOnboarding() {
    AnalyticsClient::shared().logEvent("onbording.btn.start");
    if (auto navigation = router.lock()) navigation->rootTabBarScreenVCWithIndex(0);
}

void OnboardingScrollViewVC::skipTapped(const NSObjectPtr&) {
    AnalyticsClient::shared().logEvent("onbording.btn.skip");
    finishOnboarding();
}

void OnboardingScrollViewVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    c.outlet("nextButton", nextButton);
    c.outlet("skipButton", skipButton);
    c.action("skipTapped:", [this](const NSObjectPtr& sender) { skipTapped(sender); });
    c.action("nextTap:", [this](const NSObjectPtr& sender) { nextTap(sender); });
}
