/*
 * Tracks the current slide and drives the managed view. showItem checks the index and tells the
 * view the slide, whether it changed and whether it is the last. next advances, or leaves once
 * past the end. scrolled turns an offset into a page and shows it once per page change.
 */
#include "Settings/OnboardingPresenter.h"

#include <cmath>

#include "analytics/AnalyticsClient.h"

namespace {
constexpr double nextPageShare = 0.3;
constexpr const char* slideEvents[] = {"onbording.open.first_slide", "onbording.open.second_slide",
                                       "onbording.open.third_slide"};
}  // namespace

void OnboardingPresenter::showItem(int index, bool animated) {
    auto view = managedView_.lock();
    if (!view || index < 0 || index >= static_cast<int>(items_.size())) return;
    const int previous = currentIndex_;
    currentIndex_ = index;
    // Only animated moves log a slide event; scroll-driven shows pass false.
    if (animated && index < static_cast<int>(std::size(slideEvents))) AnalyticsClient::shared().logEvent(slideEvents[index]);
    view->showSlide(items_[index], index, previous != index, index == static_cast<int>(items_.size()) - 1, animated);
}

void OnboardingPresenter::next() {
    const int following = currentIndex_ + 1;
    if (following >= static_cast<int>(items_.size()))
        leave();
    else
        showItem(following, true);
}

void OnboardingPresenter::skip() {
    AnalyticsClient::shared().logEvent("onbording.btn.skip");
    leave();
}

void OnboardingPresenter::leave() {
    auto view = managedView_.lock();
    if (!view) return;
    AnalyticsClient::shared().logEvent("onbording.btn.start");
    view->finishOnboarding();
}

std::optional<int> OnboardingPresenter::scrolled(double offsetX, double pageWidth) {
    const int shown = page(offsetX, pageWidth);
    // Offsets within the same page return none, so the view hears each page once.
    if (scrolledPage_ == shown) return std::nullopt;
    scrolledPage_ = shown;
    showItem(shown, false);
    return shown;
}

const char* OnboardingPresenter::nextTitleKey(int page) const {
    return page == static_cast<int>(items_.size()) - 1 ? "slider_begin_text" : "slider_continue_text";
}

int OnboardingPresenter::page(double offsetX, double pageWidth) {
    // Zero, negative or non-finite widths, and offsets at or before the start, give page 0.
    if (!(pageWidth > 0) || !std::isfinite(pageWidth) || !std::isfinite(offsetX) || offsetX <= 0) return 0;
    const double whole = std::floor(offsetX / pageWidth);
    // Measured in points rather than as a fraction of a page, so 30 % exactly
    // stays on the page (a fraction such as 1.3 - 1 comes out a hair above 0.3).
    const double intoNext = offsetX - whole * pageWidth;
    // With pageWidth 300 and offset 390: whole is 1 and intoNext is 90, not above 90, so the
    // result is page 1. An offset of 391 gives page 2.
    return static_cast<int>(whole) + (intoNext > nextPageShare * pageWidth ? 1 : 0);
}
