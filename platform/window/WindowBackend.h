#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uikit/Geometry.h"
#include "window/WindowEvent.h"

// 32-bit pixels to draw a frame into: native-endian words with red in bits
// 16-23, green 8-15, blue 0-7 (cairo's ARGB32); the top byte is ignored.
struct FrameBuffer {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// What the app needs of a desktop window: its size and scale, its events,
// a frame buffer to present, the clipboard and the input method. The
// window module implements it over SDL; tests implement it in memory.
// Main thread only.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // The window's size in points and pixels per point.
    virtual CGSize size() const = 0;
    virtual double scale() const = 0;
    // Frames per second of the display the window is on.
    virtual double refreshRate() const = 0;

    // A descriptor that becomes readable when events may be waiting (-1: none).
    virtual int descriptor() const = 0;
    // Sends what is buffered for the desktop, so nothing waits while the app sleeps.
    virtual void flush() = 0;
    // Appends the events that have arrived.
    virtual void takeEvents(std::vector<WindowEvent>& events) = 0;
    // Whether events were read from the descriptor already and wait in the
    // layer's own queue (drawing may read them): the descriptor would not
    // wake the wait for them.
    virtual bool eventsQueued() = 0;

    // The buffer of the next frame, sized to the window in pixels; its
    // content is the last frame's or undefined after a resize.
    virtual FrameBuffer frameBuffer() = 0;
    // Shows the frame buffer.
    virtual bool present() = 0;

    virtual std::optional<std::string> clipboardText() = 0;
    virtual void setClipboardText(const std::string& text) = 0;
    // The picture the desktop shows for the window (in its title bar, task list).
    virtual void setIcon(const FrameBuffer& picture) = 0;
    // Turns the input method on for a field at rect (points), or off.
    virtual void setTextInput(std::optional<CGRect> rect) = 0;
};
