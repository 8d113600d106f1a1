#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Settings/OnboardingPresenterProtocol.h"
#include "Settings/OnboardingVCProtocol.h"

// Onboarding's model: the slides, the current one, and what each tap and
// scroll means; it logs the onboarding events and tells the screen which
// slide to show and when to leave. Holds the screen weakly: once the screen
// is gone, nothing is shown and nothing is logged.
class OnboardingPresenter : public OnboardingPresenterProtocol {
public:
    OnboardingPresenter(std::vector<OnboardingItemModel> items, std::weak_ptr<OnboardingVCProtocol> managedView)
        : items_(std::move(items)), managedView_(std::move(managedView)) {}

    const std::vector<OnboardingItemModel>& items() const override { return items_; }
    int currentIndex() const override { return currentIndex_; }
    std::shared_ptr<OnboardingVCProtocol> managedView() const { return managedView_.lock(); }

    // Logs the slide's open event when animated (the next button's doing).
    void showItem(int index, bool animated) override;
    // After the last slide: "onbording.btn.start", then the screen leaves.
    void next() override;
    // "onbording.btn.skip", "onbording.btn.start", then the screen leaves.
    void skip() override;
    std::optional<int> scrolled(double offsetX, double pageWidth) override;
    const char* nextTitleKey(int page) const override;

    // The page a pager of pageWidth shows at offsetX: the next page counts
    // once more than 30 % of it is in view (so going back takes 70 % of the
    // previous one). A pager without width, or an offset before the first
    // page, shows page 0.
    static int page(double offsetX, double pageWidth);

private:
    void leave();

    std::vector<OnboardingItemModel> items_;
    std::weak_ptr<OnboardingVCProtocol> managedView_;
    int currentIndex_ = 0;
    std::optional<int> scrolledPage_;
};
