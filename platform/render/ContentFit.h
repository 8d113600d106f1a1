/*
 * Scales and centres content in rect. Example: 100×50 content in a 200×200 rect scales by 2 for
 * aspect fit, giving 200×100 at y 50; for aspect fill it scales by 4, giving 400×200 at x −100.
 * With center, the content keeps its size. A zero or negative natural size returns rect unchanged.
 */
#pragma once

#include "uikit/Geometry.h"
#include "uikit/UIView.h"

// Where content of a natural size lands inside rect under a content mode.
inline CGRect fitContent(const CGSize& natural, const CGRect& rect, UIViewContentMode mode) {
    if (natural.width <= 0 || natural.height <= 0) return rect;
    double sx = rect.width() / natural.width;
    double sy = rect.height() / natural.height;
    switch (mode) {
        case UIViewContentMode::scaleToFill: return rect;
        case UIViewContentMode::scaleAspectFit: sx = sy = std::min(sx, sy); break;
        case UIViewContentMode::scaleAspectFill: sx = sy = std::max(sx, sy); break;
        case UIViewContentMode::center: sx = sy = 1; break;
    }
    const double w = natural.width * sx;
    const double h = natural.height * sy;
    return CGRect(rect.midX() - w / 2, rect.midY() - h / 2, w, h);
}
