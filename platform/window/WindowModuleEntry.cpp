// The window module's entry point (see WindowModule).
#include <cstring>

#include "window/SDLWindow.h"
#include "window/WindowModule.h"

// Exported unmangled with default visibility so that dlsym finds it under
// WindowModule::openSymbol.
extern "C" __attribute__((visibility("default"))) WindowBackend* corvel_window_open(const char* title, double width, double height,
                                                                                    double minimumWidth, double minimumHeight,
                                                                                    char* error, std::size_t errorSize) {
    std::string reason;
    auto window = SDLWindow::open(title ? title : "", CGSize{width, height}, CGSize{minimumWidth, minimumHeight}, &reason);
    // A reason longer than the buffer is cut at errorSize - 1 bytes and still terminated.
    if (!window && error && errorSize > 0) {
        std::strncpy(error, reason.c_str(), errorSize - 1);
        error[errorSize - 1] = '\0';
    }
    // Ownership passes to the loader; null on failure.
    return window.release();
}

// Keeps this signature identical to the type the loader casts the symbol to.
static_assert(std::is_same_v<decltype(&corvel_window_open), WindowModule::Open>);
