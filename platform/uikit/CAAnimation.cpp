/*
 * Maps clock time to animation values. progress turns a time into 0…1 and applies the easing named
 * by timingFunction. interpolate blends two CAValues of one kind component by component. valueAt
 * combines these with the fill mode to decide whether the animation covers a time. The describe
 * methods build one-line text.
 */
#include "uikit/CAAnimation.h"

#include <algorithm>
#include <cstdio>

double CAAnimation::progress(double t) const {
    // A non-positive duration goes straight to the end. For example, with beginTime 2, duration
    // 0.5 and t 2.25, p is 0.5 and easeIn gives 0.25.
    double p = duration <= 0 ? 1.0 : std::clamp((t - beginTime) / duration, 0.0, 1.0);
    if (timingFunction == kCAMediaTimingFunctionEaseIn) return p * p;
    if (timingFunction == kCAMediaTimingFunctionEaseOut) return 1 - (1 - p) * (1 - p);
    // Two quadratic halves that meet at 0.5 when p is 0.5, flat at both ends.
    if (timingFunction == kCAMediaTimingFunctionEaseInEaseOut) return p < 0.5 ? 2 * p * p : 1 - 2 * (1 - p) * (1 - p);
    // Any other name, unknown ones included, is treated as linear.
    return p;
}

std::string CAAnimation::describe() const {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "duration=%g", duration);
    return buffer;
}

namespace {
double mix(double a, double b, double p) { return a + (b - a) * p; }

std::string valueText(const CAValue& value) {
    char buffer[96];
    if (auto d = std::get_if<double>(&value)) std::snprintf(buffer, sizeof buffer, "%g", *d);
    else if (auto pt = std::get_if<CGPoint>(&value)) std::snprintf(buffer, sizeof buffer, "(%g,%g)", pt->x, pt->y);
    else if (auto r = std::get_if<CGRect>(&value))
        std::snprintf(buffer, sizeof buffer, "(%g,%g,%g,%g)", r->origin.x, r->origin.y, r->size.width, r->size.height);
    else {
        // RGBA is the only alternative left, so the checked get cannot fail.
        auto c = std::get<RGBA>(value);
        std::snprintf(buffer, sizeof buffer, "rgba(%g,%g,%g,%g)", c.red, c.green, c.blue, c.alpha);
    }
    return buffer;
}
}  // namespace

CAValue interpolate(const CAValue& from, const CAValue& to, double p) {
    // Values of different kinds cannot blend: from shows until progress reaches 1, and then to
    // shows.
    if (from.index() != to.index()) return p < 1 ? from : to;
    if (auto a = std::get_if<double>(&from)) return mix(*a, std::get<double>(to), p);
    if (auto a = std::get_if<CGPoint>(&from)) {
        auto b = std::get<CGPoint>(to);
        return CGPoint{mix(a->x, b.x, p), mix(a->y, b.y, p)};
    }
    if (auto a = std::get_if<CGRect>(&from)) {
        auto b = std::get<CGRect>(to);
        return CGRect(mix(a->origin.x, b.origin.x, p), mix(a->origin.y, b.origin.y, p), mix(a->size.width, b.size.width, p),
                      mix(a->size.height, b.size.height, p));
    }
    auto a = std::get<RGBA>(from);
    auto b = std::get<RGBA>(to);
    return RGBA{mix(a.red, b.red, p), mix(a.green, b.green, p), mix(a.blue, b.blue, p), mix(a.alpha, b.alpha, p)};
}

std::optional<CAValue> CABasicAnimation::valueAt(double t) const {
    if (!fromValue && !toValue) return std::nullopt;
    bool fillsBackwards = fillMode == kCAFillModeBackwards || fillMode == kCAFillModeBoth;
    bool fillsForwards = fillMode == kCAFillModeForwards || fillMode == kCAFillModeBoth;
    // Before the start, only backwards or both fill shows a value.
    if (t < beginTime && !fillsBackwards) return std::nullopt;
    // After the end, an animation kept on completion still shows its final value even without
    // forwards fill.
    if (t >= endTime() && !fillsForwards && isRemovedOnCompletion) return std::nullopt;
    // With one end missing, the other end is shown for the whole covered span, without blending.
    if (!fromValue) return toValue;
    if (!toValue) return fromValue;
    // progress clamps, so a filled time before the start shows fromValue and one after the end
    // shows toValue.
    return interpolate(*fromValue, *toValue, progress(t));
}

std::string CABasicAnimation::describe() const {
    std::string text = "basic " + keyPath;
    if (fromValue) text += " from " + valueText(*fromValue);
    if (toValue) text += " to " + valueText(*toValue);
    return text + " " + CAAnimation::describe();
}

std::string CATransition::describe() const {
    return "transition " + type + (subtype.empty() ? "" : "/" + subtype) + " " + CAAnimation::describe();
}
