#pragma once

#include "lottie/LottieAnimation.h"
#include "uikit/UIView.h"

typedef struct _cairo cairo_t;

// Draws one frame of a vector animation with rlottie, at the context's
// device resolution so it stays crisp at any scale.
class LottiePainter {
public:
    explicit LottiePainter(cairo_t* cr) : cr_(cr) {}

    // False when rlottie cannot read the animation.
    bool draw(const LottieAnimation& animation, double frame, const CGRect& rect, UIViewContentMode mode);

private:
    cairo_t* cr_;
};
