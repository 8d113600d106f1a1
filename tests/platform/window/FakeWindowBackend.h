/*
 * An in-memory window backend for tests. Its size, scale and clipboard are plain fields the test
 * sets. Events the test puts in queued are handed out by takeEvents, while events in
 * arriveWithPresent join that queue only when a frame is presented. frameBuffer sizes pixels to
 * the window in device pixels and returns a view into it, and presents counts the frames sent out.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "window/WindowBackend.h"

// A window in memory: tests queue its events and read what the app did to it.
class FakeWindowBackend : public WindowBackend {
public:
    CGSize windowSize{393, 852};
    double pixelsPerPoint = 2;
    std::vector<WindowEvent> queued;
    std::vector<WindowEvent> arriveWithPresent;
    std::vector<unsigned char> pixels;
    int presents = 0;
    std::optional<std::string> clipboard;
    std::optional<CGRect> typing;

    CGSize size() const override { return windowSize; }
    double scale() const override { return pixelsPerPoint; }
    double refreshRate() const override { return 60; }
    // No file descriptor backs this window.
    int descriptor() const override { return -1; }
    void flush() override {}
    void takeEvents(std::vector<WindowEvent>& events) override {
        // Events are appended after whatever the caller already holds, and the queue is emptied so
        // that each event is handed out once.
        events.insert(events.end(), queued.begin(), queued.end());
        queued.clear();
    }
    bool eventsQueued() override { return !queued.empty(); }
    FrameBuffer frameBuffer() override {
        const int width = int(windowSize.width * pixelsPerPoint), height = int(windowSize.height * pixelsPerPoint);
        // Four bytes per pixel. The default 393 x 852 points at scale 2 gives 786 x 1704 pixels,
        // so 5,357,376 bytes with a row stride of 3144.
        pixels.resize(std::size_t(width) * height * 4);
        // The pointer refers into pixels, and a later resize may move that storage.
        return FrameBuffer{pixels.data(), width, height, width * 4};
    }
    bool present() override {
        ++presents;
        // What the desktop sent while the frame went out is read with it.
        queued.insert(queued.end(), arriveWithPresent.begin(), arriveWithPresent.end());
        arriveWithPresent.clear();
        return true;
    }
    std::optional<std::string> clipboardText() override { return clipboard; }
    void setClipboardText(const std::string& text) override { clipboard = text; }
    void setIcon(const FrameBuffer&) override {}
    // nullopt records that text input ended; a rect records where typing takes place.
    void setTextInput(std::optional<CGRect> rect) override { typing = rect; }
};
