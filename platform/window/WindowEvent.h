#pragma once

#include <cstdint>
#include <string>

#include "uikit/Geometry.h"

// Keys the window does something with; any other key arrives as text, if at all.
enum class WindowKey { backspace, enter, tab, escape, paste, copy };

// What the desktop tells the window, in the window's points (the layer
// below has already divided by the display's scale).
struct WindowEvent {
    enum class Kind {
        pointerDown,  // the main mouse button
        pointerMove,  // while that button is held
        pointerUp,
        pointerLost,  // that button's release went to another window: the touch is taken back
        wheel,        // delta: the distance a finger would move the content, in points
        fingerDown,   // a touchscreen; finger tells the fingers apart
        fingerMove,
        fingerUp,
        text,         // typed or composed text, whole
        key,
        resized,      // size: the window's new size in points
        exposed,      // the desktop lost what the window showed
        closed,
    };
    Kind kind = Kind::pointerMove;
    CGPoint point;
    CGPoint delta;
    std::int64_t finger = 0;
    std::string text;
    WindowKey key = WindowKey::enter;
    bool shift = false;
    CGSize size;

    static WindowEvent of(Kind kind, CGPoint point = {}) {
        WindowEvent event;
        event.kind = kind;
        event.point = point;
        return event;
    }
};
