#pragma once

#include <memory>
#include <optional>

#include "App/LottieAnimationView.h"
#include "Settings/OnboardingItemModel.h"
#include "uikit/NSLayoutConstraint.h"
#include "uikit/UILabel.h"
#include "uikit/UIView.h"

// One onboarding slide: its looping animation, title and text, from the
// layout file "OnboardingItemView". Make it with make(frame).
class OnboardingItemView : public UIView {
public:
    using super = UIView;
    using UIView::UIView;

    static std::shared_ptr<OnboardingItemView> make(const CGRect& frame);

    std::shared_ptr<UIView> contentView;
    std::weak_ptr<LottieAnimationView> animationView;
    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UILabel> infoLabel;
    // The animation's side, the layout file's share of the slide's width.
    std::weak_ptr<NSLayoutConstraint> animationWidth;

    const std::optional<OnboardingItemModel>& model() const { return model_; }
    // Shows the slide; its animation loads on a worker and is set and played
    // on the main loop (animationView's animationSet hears it, loaded or not).
    void setModel(std::optional<OnboardingItemModel> model);

    // The layout file's first view, with this view as its owner.
    std::shared_ptr<UIView> loadViewFromNib();
    void layoutSubviews() override;

protected:
    void declareConnections(Connections& c) override;

private:
    void configure(const OnboardingItemModel& model);
    void fitAnimation();

    std::optional<OnboardingItemModel> model_;
};
