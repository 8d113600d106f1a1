#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window/MainButton.h"
#include "window/WindowBackend.h"

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;
union _XEvent;

// A desktop window over SDL, on X11 or Wayland. SDL works in pixels on X11
// and in points on Wayland; this turns both into the app's points, with the
// desktop's scale on X11 taken from GDK_SCALE or the Xft.dpi resource. Frames
// go through SDL's window surface (shared memory on X11), so no GL is loaded.
// The window appears with its first frame.
class SDLWindow final : public WindowBackend {
public:
    // A window of size points, shown with its first present; none with why in error.
    static std::unique_ptr<SDLWindow> open(const std::string& title, CGSize size, CGSize minimum, std::string* error);
    ~SDLWindow() override;

    CGSize size() const override;
    double scale() const override;
    double refreshRate() const override;
    int descriptor() const override { return descriptor_; }
    void flush() override;
    void takeEvents(std::vector<WindowEvent>& events) override;
    bool eventsQueued() override;
    FrameBuffer frameBuffer() override;
    bool present() override;
    std::optional<std::string> clipboardText() override;
    void setClipboardText(const std::string& text) override;
    void setIcon(const FrameBuffer& picture) override;
    void setTextInput(std::optional<CGRect> rect) override;

private:
    SDLWindow() = default;
    void translate(const SDL_Event& event, std::vector<WindowEvent>& events);
    void translateX11(const _XEvent& event, std::vector<WindowEvent>& events);
    void show(const SDL_Surface& frame);
    CGPoint points(double x, double y) const { return CGPoint{x / desktopScale_, y / desktopScale_}; }

    SDL_Window* window_ = nullptr;
    // Pixels per SDL unit beyond SDL's own (X11's desktop scale), and the flush of the display connection.
    double desktopScale_ = 1;
    int descriptor_ = -1;
    void* x11Display_ = nullptr;
    void* waylandDisplay_ = nullptr;
    unsigned long x11Window_ = 0;
    // Set when the window surface is not in the frame buffer's layout: frames are drawn here and converted.
    std::vector<unsigned char> converted_;
    bool textInput_ = false;
    // Shown with the first frame presented.
    bool shown_ = false;
    // The main button and the pointer's motion, from SDL or X.
    MainButton mainButton_;
};
