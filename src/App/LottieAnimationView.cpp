/*
 * Adds to the view dump whether the player holds an animation and whether it is playing, after
 * UIView's own fields.
 */
#include "App/LottieAnimationView.h"

void LottieAnimationView::describe(DumpFields& fields) const {
    UIView::describe(fields);
    fields.emplace_back("animation", player_->animation() ? "loaded" : "none");
    fields.emplace_back("playing", player_->isAnimationPlaying() ? "true" : "false");
}
