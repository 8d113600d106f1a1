#pragma once

#include <vector>

#include "uikit/Geometry.h"
#include "window/WindowEvent.h"

// The main mouse button as the desktop reports it (its presses and releases,
// and the pointer's motion with the button's state) turned into the window's
// pointer events. A release can go to another window unseen (another client
// took the pointer): the next motion without the button tells, and the
// touch is taken back.
class MainButton {
public:
    void button(bool down, CGPoint point, std::vector<WindowEvent>& events);
    void motion(bool held, CGPoint point, std::vector<WindowEvent>& events);

private:
    // The button as the app last heard of it.
    bool held_ = false;
};
