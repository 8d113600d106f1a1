/*
 * A slide view that loads its layout file as a content view filling its bounds. It fills the
 * labels from a model, loads the named animation on a global queue, then sets and loops that
 * animation on the main queue. Each layout pass resizes the content and shrinks the animation's
 * width constraint so that the animation and texts fit the slide's height.
 */
#include "Settings/OnboardingItemView.h"

#include <algorithm>

#include "App/UILabelExtension.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "lottie/LottieAnimation.h"
#include "lottie/LottieAnimationCache.h"
#include "lottie/LottieLoopMode.h"
#include "uikit/NibLoader.h"

std::shared_ptr<OnboardingItemView> OnboardingItemView::make(const CGRect& frame) {
    auto view = std::make_shared<OnboardingItemView>(frame);
    view->setBackgroundColor(UIColor::clear());
    view->contentView = view->loadViewFromNib();
    // With no view from the layout file, the slide stays an empty clear view, and layoutSubviews
    // returns early.
    if (view->contentView) {
        view->contentView->setFrame(view->bounds());
        view->addSubview(view->contentView);
    }
    return view;
}

std::shared_ptr<UIView> OnboardingItemView::loadViewFromNib() {
    const auto objects = NibLoader::loadNib("OnboardingItemView", shared_from_this());
    return objects.empty() ? nullptr : std::dynamic_pointer_cast<UIView>(objects.front());
}

void OnboardingItemView::layoutSubviews() {
    UIView::layoutSubviews();
    if (!contentView) return;
    contentView->setFrame(bounds());
    fitAnimation();
}

// A slide shorter than the layout file's (a short window) takes the height
// from its animation, which stays square: the title and text below it keep
// theirs and stay clear of the page dots.
void OnboardingItemView::fitAnimation() {
    auto width = animationWidth.lock();
    auto animation = animationView.lock();
    auto info = infoLabel.lock();
    if (!width || !animation || !info) return;
    // Lays out first so the frames read below reflect the current constraints.
    contentView->layoutIfNeeded();
    const CGRect shown = animation->frame();
    // roomy recovers the width the animation has at constant 0, whatever constant is set now.
    // Example: roomy 300, animation top 50, texts 150, slide height 400: side = 400 - 50 - 150 =
    // 200, so the constant becomes -100 and the animation is 200 wide. A slide tall enough gives
    // side = roomy and constant 0; the clamp keeps the constant between -roomy and 0.
    const double roomy = shown.width() - width->constant();
    const double texts = info->frame().maxY() - shown.maxY();
    const double side = std::clamp(bounds().height() - shown.minY() - texts, 0.0, roomy);
    if (width->constant() != side - roomy) width->setConstant(side - roomy);
}

void OnboardingItemView::setModel(std::optional<OnboardingItemModel> model) {
    model_ = std::move(model);
    if (model_) configure(*model_);
}

void OnboardingItemView::configure(const OnboardingItemModel& slide) {
    if (auto label = titleLabel.lock()) label->setText(slide.title);
    if (auto label = infoLabel.lock()) {
        label->setText(slide.text);
        setLineSpacing(*label, 1.2, 1.2);
    }
    auto animation = animationView.lock();
    if (!animation) return;
    animation->contentMode = UIViewContentMode::scaleAspectFit;
    // The pending load keeps the slide until the animation is handed back.
    auto self = std::static_pointer_cast<OnboardingItemView>(shared_from_this());
    DispatchQueue::global().async([self, name = slide.image] {
        auto loaded = LottieAnimation::named(name, Bundle::main(), &LottieAnimationCache::shared());
        DispatchQueue::main().async([self, loaded] {
            auto view = self->animationView.lock();
            // If the animation view has gone by then, the loaded animation is dropped.
            if (!view) return;
            view->setAnimation(loaded);
            // A failed load is still handed to the view, but nothing is played.
            if (loaded) view->player().play(0.0, 1.0, LottieLoopMode::loop());
        });
    });
}

void OnboardingItemView::declareConnections(Connections& c) {
    UIView::declareConnections(c);
    c.outlet("animationView", animationView);
    c.outlet("titleLabel", titleLabel);
    c.outlet("infoLabel", infoLabel);
    c.outlet("animationWidth", animationWidth);
}
