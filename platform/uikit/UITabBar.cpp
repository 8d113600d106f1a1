/*
 * A lifted finger over an item taps it; a lift between items does nothing.
 */
#include "uikit/UITabBar.h"

void UITabBar::touchesEnded(const UITouchSet& touches, const UIEvent&) {
    if (auto index = itemIndex(touches.front()->location(this))) tapItem(*index);
}
