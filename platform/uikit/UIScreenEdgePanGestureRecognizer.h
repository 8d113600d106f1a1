#pragma once

#include "uikit/UIPanGestureRecognizer.h"

enum UIRectEdge : unsigned {
    UIRectEdgeNone = 0,
    UIRectEdgeTop = 1u << 0,
    UIRectEdgeLeft = 1u << 1,
    UIRectEdgeBottom = 1u << 2,
    UIRectEdgeRight = 1u << 3,
};

// A pan that must start at one of the window's edges (the swipe back).
class UIScreenEdgePanGestureRecognizer : public UIPanGestureRecognizer {
public:
    using super = UIPanGestureRecognizer;
    using UIPanGestureRecognizer::UIPanGestureRecognizer;

    // How close to the edge the finger must go down, in points.
    static constexpr double edgeMargin = 20;

    UIRectEdge edges = UIRectEdgeLeft;

protected:
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
};
