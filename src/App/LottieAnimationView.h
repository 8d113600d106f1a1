#pragma once

#include <functional>
#include <memory>

#include "lottie/LottiePlayer.h"
#include "uikit/UIView.h"

// A view that shows one vector animation; its player runs on the clock.
class LottieAnimationView : public UIView {
public:
    using super = UIView;
    using UIView::UIView;

    LottiePlayer& player() { return *player_; }
    const LottiePlayer& player() const { return *player_; }
    // Sets the animation (none clears it), then tells animationSet.
    void setAnimation(std::shared_ptr<const LottieAnimation> animation) {
        player_->setAnimation(std::move(animation));
        if (animationSet) animationSet(player_->animation() != nullptr);
    }
    // Runs after each setAnimation, with whether an animation is now set.
    std::function<void(bool loaded)> animationSet;

    void describe(DumpFields& fields) const override;

private:
    std::shared_ptr<LottiePlayer> player_ = std::make_shared<LottiePlayer>();
};
