/*
 * Builds the paged onboarding screen and passes its taps and scrolls to an OnboardingPresenter,
 * which calls back through showSlide and finishOnboarding. viewDidLoad makes the presenter and
 * hides the buttons. viewDidAppear then makes one slide per item in the pager. When the first
 * slide's animation is set, the blur goes and the controls appear. placePages runs on every layout
 * pass and resizes the slides to match the pager, keeping the page on view. Scrolling asks the
 * presenter whether the page changed and, if so, fades in the next button's new title.
 */
#include "Settings/OnboardingScrollViewVC.h"

#include <cmath>
#include <vector>

#include "App/UIViewControllerExtension.h"
#include "Settings/OnboardingFactory.h"
#include "Settings/OnboardingItemView.h"
#include "Settings/OnboardingPresenter.h"
#include "Storage/LangManager.h"
#include "uikit/UIScreen.h"

void OnboardingScrollViewVC::viewDidLoad() {
    ViewController::viewDidLoad();
    hidesBottomBarWhenPushed = true;
    modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    // shared_from_this needs the screen to be owned by a shared_ptr. The presenter keeps only a
    // weak hold on it, so the screen and presenter do not keep each other alive.
    auto self = std::dynamic_pointer_cast<OnboardingVCProtocol>(shared_from_this());
    presenter_ = std::make_shared<OnboardingPresenter>(OnboardingFactory().makeItems(), self);
    // Skip and next stay hidden until the first slide is ready.
    if (auto button = skipButton.lock()) button->setHidden(true);
    if (auto button = nextButton.lock()) button->setHidden(true);
    // The blur stays until the first slide's animation callback removes it in layoutPages.
    addBlur(*this);
}

void OnboardingScrollViewVC::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    layoutPages();
}

void OnboardingScrollViewVC::layoutPages() {
    auto pager = scrollView.lock();
    // The slides are made once; a second appearance finds them in place.
    if (!pager || pagesLaidOut_) return;
    pagesLaidOut_ = true;
    pager->delegate = std::dynamic_pointer_cast<UIScrollViewDelegate>(shared_from_this());
    pager->isDirectionalLockEnabled = true;
    pager->isPagingEnabled = true;
    // Forces the pending layout first, so the pager's bounds read by placePages below are its
    // final ones.
    view()->layoutIfNeeded();

    const auto& slides = presenter_->items();
    // Captured weakly in the slide's callback, so a slide held by the pager does not keep its own
    // screen alive.
    std::weak_ptr<OnboardingScrollViewVC> weak = std::static_pointer_cast<OnboardingScrollViewVC>(shared_from_this());
    for (std::size_t i = 0; i < slides.size(); ++i) {
        auto slide = OnboardingItemView::make(CGRect());
        slide->accessibilityIdentifier = "onboardingSlide" + std::to_string(i);
        // A missing animation readies the screen too: it never stays blurred.
        if (i == 0)
            if (auto animation = slide->animationView.lock())
                animation->animationSet = [weak](bool) {
                    auto self = weak.lock();
                    // ready_ makes the controls and the blur removal happen at most once, however
                    // often the animation is set.
                    if (!self || self->ready_) return;
                    self->ready_ = true;
                    self->showControls();
                    removeBlur(*self);
                };
        // The callback is installed before the model, so it is already in place if setting the
        // model sets the animation.
        slide->setModel(slides[i]);
        pager->addSubview(slide);
    }
    placePages();
}

void OnboardingScrollViewVC::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    placePages();
}

void OnboardingScrollViewVC::placePages() {
    auto pager = scrollView.lock();
    if (!pager) return;
    std::vector<std::shared_ptr<OnboardingItemView>> slides;
    for (const auto& view : pager->subviews())
        if (auto slide = std::dynamic_pointer_cast<OnboardingItemView>(view)) slides.push_back(slide);
    if (slides.empty()) return;
    // A page is the pager's size, which a resized window changes: the slides
    // follow it, and the page on view stays.
    const CGSize page{pager->bounds().width(), pager->frame().height()};
    const CGSize was = slides.front()->frame().size;
    // An unchanged size returns early, so repeated layout passes cost nothing. New slides are made
    // with an empty frame, so the first pass after layoutPages always goes on.
    if (page == was) return;
    // The page on view is taken from the old width. For example, an offset of 750 with 375-wide
    // pages gives page 2, and a new width of 414 moves the offset to 828. A zero old width gives
    // page 0, and the offset is left alone.
    const double shown = was.width > 0 ? std::round(pager->contentOffset().x / was.width) : 0;
    for (std::size_t i = 0; i < slides.size(); ++i)
        slides[i]->setFrame(CGRect(page.width * static_cast<double>(i), 0, page.width, page.height));
    pager->contentSize = CGSize{page.width * static_cast<double>(slides.size()), page.height};
    if (shown > 0) pager->setContentOffset(CGPoint{shown * page.width, pager->contentOffset().y});
}

void OnboardingScrollViewVC::showControls() {
    // Not animated: the pager is already on page 0, so only the dots and the presenter's state are
    // set.
    presenter_->showItem(0, false);
    auto& texts = LangManager::shared();
    if (auto dots = pageControl.lock()) dots->setNumberOfPages(static_cast<int>(presenter_->items().size()));
    if (auto button = skipButton.lock()) {
        button->setTitle(texts.localized("slider_skip_unboarding"), UIControlStateNormal);
        button->setHidden(false);
    }
    if (auto button = nextButton.lock()) {
        button->setTitle(texts.localized("slider_continue_text"), UIControlStateNormal);
        button->setHidden(false);
    }
}

// Only an animated call scrolls, since unanimated ones come from the pager's own scrolling. The
// dots follow the index either way.
void OnboardingScrollViewVC::showSlide(const OnboardingItemModel&, int index, bool, bool, bool animated) {
    auto pager = scrollView.lock();
    if (animated && pager) {
        const auto frame = pager->frame();
        pager->scrollRectToVisible(CGRect(frame.width() * index, -44, frame.width(), frame.height()), true);
    }
    if (auto dots = pageControl.lock()) dots->setCurrentPage(index);
}

void OnboardingScrollViewVC::scrollViewDidScroll(UIScrollView& pager) {
    const auto page = presenter_->scrolled(pager.contentOffset().x, pager.frame().width());
    // The presenter returns no page while the same page stays in view, so the title only changes
    // when the page does.
    if (!page) return;
    currentIndex_ = page;
    auto button = nextButton.lock();
    if (!button) return;
    const std::string title = LangManager::shared().localized(presenter_->nextTitleKey(*page));
    // The title is computed before the transition, and the block captures the button strongly, so
    // the fade finishes with the right text.
    UIView::transition(button, 0.3, UIViewAnimationOptionTransitionCrossDissolve,
                       [button, title] { button->setTitle(title, UIControlStateNormal); });
}

void OnboardingScrollViewVC::nextTap(const NSObjectPtr&) { presenter_->next(); }

void OnboardingScrollViewVC::skipTapped(const NSObjectPtr&) { presenter_->skip(); }

void OnboardingScrollViewVC::finishOnboarding() {
    // With the router gone, nothing happens and the screen stays.
    if (auto navigation = router.lock()) navigation->rootTabBarScreenVCWithIndex(0);
}

void OnboardingScrollViewVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    // These names must match the connection names in the screen's layout, or the outlets stay
    // empty and every lock above yields nothing.
    c.outlet("scrollView", scrollView);
    c.outlet("pageControl", pageControl);
    c.outlet("nextButton", nextButton);
    c.outlet("skipButton", skipButton);
    c.action("skipTapped:", [this](const NSObjectPtr& sender) { skipTapped(sender); });
    c.action("nextTap:", [this](const NSObjectPtr& sender) { nextTap(sender); });
}
