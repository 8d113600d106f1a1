#pragma once

#include <memory>
#include <string>

#include "uikit/Geometry.h"
#include "window/WindowBackend.h"

// The desktop window as the app reaches it: a module (SDL and the display
// libraries behind it) loaded only when a window opens, so a headless run
// never maps them. The module lives beside the executable.
class WindowModule {
public:
    struct Options {
        std::string title;
        CGSize size;     // points
        CGSize minimum;  // points
    };
    // A shown window, or none with why in error.
    static std::unique_ptr<WindowBackend> open(const Options& options, std::string* error);

    // The module's entry point: a new window, or null with a reason written
    // into error (errorSize bytes, terminated).
    using Open = WindowBackend* (*)(const char* title, double width, double height, double minimumWidth, double minimumHeight,
                                    char* error, std::size_t errorSize);
    static constexpr const char* fileName = "corvel-window.so";
    static constexpr const char* openSymbol = "corvel_window_open";
};
