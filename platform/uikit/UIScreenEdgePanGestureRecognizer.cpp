/*
 * Fails an edge pan at touch-down unless the first touch lands within edgeMargin of an enabled
 * window edge; otherwise the pan goes on as usual.
 */
#include "uikit/UIScreenEdgePanGestureRecognizer.h"

#include "uikit/UIWindow.h"

void UIScreenEdgePanGestureRecognizer::touchesBegan(const UITouchSet& touches, const UIEvent& event) {
    UIPanGestureRecognizer::touchesBegan(touches, event);
    auto window = touches.front()->window();
    if (!window) return setState(UIGestureRecognizerState::failed);
    auto point = touches.front()->locationInWindow();
    auto size = window->bounds().size;
    // Example: on a 390-wide window with the right edge enabled, x 375 passes (375 >= 370) and x
    // 369 fails.
    bool atEdge = ((edges & UIRectEdgeLeft) && point.x < edgeMargin) || ((edges & UIRectEdgeRight) && point.x >= size.width - edgeMargin) ||
                  ((edges & UIRectEdgeTop) && point.y < edgeMargin) || ((edges & UIRectEdgeBottom) && point.y >= size.height - edgeMargin);
    if (!atEdge) setState(UIGestureRecognizerState::failed);
}
