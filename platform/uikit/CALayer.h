#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uikit/CAAnimation.h"
#include "uikit/UIColor.h"

// A view's drawing properties and the animations running on it. Animations
// are kept by key and leave on the clock when done (unless told to stay).
class CALayer : public std::enable_shared_from_this<CALayer> {
public:
    double cornerRadius = 0;
    bool masksToBounds = false;
    double borderWidth = 0;
    std::optional<CGColor> borderColor;
    std::optional<CGColor> shadowColor;
    double shadowOpacity = 0;
    double opacity = 1;

    // Keeps animation under key, replacing what was there; beginTime 0 means at
    // the commit (CATransaction).
    void addAnimation(std::shared_ptr<CAAnimation> animation, const std::string& key);
    std::shared_ptr<CAAnimation> animation(const std::string& key) const;
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;

    // What is on screen now: the model opacity, or the running animation's value.
    double presentationOpacity() const;
    // The running basic animation's value for keyPath at the clock's time.
    std::optional<CAValue> presentationValue(const std::string& keyPath) const;

private:
    std::map<std::string, std::shared_ptr<CAAnimation>> animations_;
    std::vector<std::string> order_;
};

// Seconds on the current scheduler's clock, the time base of every animation.
double CACurrentMediaTime();
