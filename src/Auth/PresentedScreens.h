#pragma once

#include "uikit/UIView.h"

// The window's root screen dismisses everything presented over it (animated),
// closing a stack of sign-in screens at once; nothing when view has no window
// or the window no root screen.
void dismissToWindowRoot(const UIView& view);
