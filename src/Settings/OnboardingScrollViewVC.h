#pragma once

#include <memory>
#include <optional>

#include "App/BlueButton.h"
#include "App/RouterProtocol.h"
#include "App/ViewController.h"
#include "Settings/OnboardingPresenterProtocol.h"
#include "Settings/OnboardingVCProtocol.h"
#include "uikit/UIButton.h"
#include "uikit/UIPageControl.h"
#include "uikit/UIScrollView.h"

// The paged introduction a new user sees once: three slides in a horizontal
// pager, the page dots, skip and next. It stays blurred, without buttons,
// until the first slide's animation is set (or found missing). Leaving it,
// by skip or by next on the last slide, asks the router (set by the creator)
// for the tab bar.
class OnboardingScrollViewVC : public ViewController, public OnboardingVCProtocol, public UIScrollViewDelegate {
public:
    using super = ViewController;

    std::weak_ptr<UIScrollView> scrollView;
    std::weak_ptr<UIPageControl> pageControl;
    std::weak_ptr<BlueButton> nextButton;
    std::weak_ptr<UIButton> skipButton;
    std::weak_ptr<RouterProtocol> router;

    const std::shared_ptr<OnboardingPresenterProtocol>& presenter() const { return presenter_; }
    // The page the pager last showed; none before the first scroll.
    std::optional<int> currentIndex() const { return currentIndex_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    virtual void showControls();
    virtual void layoutPages();

    void skipTapped(const NSObjectPtr& sender);
    void nextTap(const NSObjectPtr& sender);

    void showSlide(const OnboardingItemModel& slide, int index, bool changed, bool isLast, bool animated) override;
    void finishOnboarding() override;
    void scrollViewDidScroll(UIScrollView& scrollView) override;

protected:
    void declareConnections(Connections& c) override;

private:
    // Sizes the slides to the pager, once they are made and whenever its size changes.
    void placePages();

    std::shared_ptr<OnboardingPresenterProtocol> presenter_;
    std::optional<int> currentIndex_;
    bool pagesLaidOut_ = false;
    bool ready_ = false;
};
