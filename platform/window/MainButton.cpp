#include "window/MainButton.h"

#include <utility>

void MainButton::button(bool down, CGPoint point, std::vector<WindowEvent>& events) {
    held_ = down;
    events.push_back(WindowEvent::of(down ? WindowEvent::Kind::pointerDown : WindowEvent::Kind::pointerUp, point));
}

void MainButton::motion(bool held, CGPoint point, std::vector<WindowEvent>& events) {
    if (held) {
        events.push_back(WindowEvent::of(WindowEvent::Kind::pointerMove, point));
        return;
    }
    // A phone knows no hover. The button is up: if its release went to
    // another window, the touch is taken back.
    if (std::exchange(held_, false)) events.push_back(WindowEvent::of(WindowEvent::Kind::pointerLost));
}
