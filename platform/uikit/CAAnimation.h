#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "foundation/AttributedString.h"
#include "uikit/Geometry.h"

inline constexpr const char* kCATransition = "transition";
inline constexpr const char* kCATransitionFade = "fade";
inline constexpr const char* kCATransitionFromBottom = "fromBottom";
inline constexpr const char* kCATransitionFromTop = "fromTop";
inline constexpr const char* kCAFillModeForwards = "forwards";
inline constexpr const char* kCAFillModeBackwards = "backwards";
inline constexpr const char* kCAFillModeBoth = "both";
inline constexpr const char* kCAFillModeRemoved = "removed";
inline constexpr const char* kCAMediaTimingFunctionLinear = "linear";
inline constexpr const char* kCAMediaTimingFunctionEaseIn = "easeIn";
inline constexpr const char* kCAMediaTimingFunctionEaseOut = "easeOut";
inline constexpr const char* kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";

using CAValue = std::variant<double, CGPoint, CGRect, RGBA>;

// An animation kept by a layer under a key; it runs on the scheduler's clock
// from beginTime for duration seconds.
class CAAnimation {
public:
    virtual ~CAAnimation() = default;

    double duration = 0.25;
    double beginTime = 0;  // 0: the commit after it is added
    std::string timingFunction = kCAMediaTimingFunctionLinear;
    std::string fillMode = kCAFillModeRemoved;
    bool isRemovedOnCompletion = true;
    // Set when the animation left its layer before its end (replaced or removed).
    bool stoppedEarly = false;

    double endTime() const { return beginTime + duration; }
    // Progress 0…1 at time t on the animation's timing curve.
    double progress(double t) const;
    virtual std::string describe() const;
};

// Animates one property of the layer from one value to another.
class CABasicAnimation : public CAAnimation {
public:
    explicit CABasicAnimation(std::string keyPath = "") : keyPath(std::move(keyPath)) {}
    std::string keyPath;
    std::optional<CAValue> fromValue;
    std::optional<CAValue> toValue;

    // The value shown at time t, or none when the animation does not cover t.
    std::optional<CAValue> valueAt(double t) const;
    std::string describe() const override;
};

// Replaces the layer's look by a transition (fade, push…) when added.
class CATransition : public CAAnimation {
public:
    std::string type = kCATransitionFade;
    std::string subtype;
    std::string describe() const override;
};

CAValue interpolate(const CAValue& from, const CAValue& to, double progress);
