#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "render/RenderedImage.h"
#include "uikit/Geometry.h"

typedef struct _XDisplay Display;

// A person at an X display, for tests: finds a program's window by its
// title, moves the mouse, presses buttons, turns the wheel and types through
// the XTest extension (so events arrive as from real devices), captures what
// the X server shows of a window, resizes it, sets the desktop's resources
// (Xft.dpi) and owns or reads the clipboard. Points are the window's points
// at the given scale (pixels per point).
class DesktopDriver {
public:
    explicit DesktopDriver(const std::string& display);
    ~DesktopDriver();
    DesktopDriver(const DesktopDriver&) = delete;
    DesktopDriver& operator=(const DesktopDriver&) = delete;

    bool connected() const { return display_ != nullptr; }

    // Waits for a shown top-level window with this title; false after seconds.
    bool findWindow(const std::string& title, double seconds = 20);
    // The window's size in pixels.
    CGSize windowSize() const;
    void setScale(double pixelsPerPoint) { scale_ = pixelsPerPoint; }

    // What the X server shows of the window now.
    std::optional<RenderedImage> capture() const;
    // The window's pixels in area (points) as 0xRRGGBB words, row by row: a
    // quick look for benchmarks; empty when the area cannot be read.
    std::vector<std::uint32_t> pixels(const CGRect& area) const;
    void resize(CGSize points);
    // Tells the window the desktop lost what it showed (an Expose), as when
    // another window moved off it: the program draws it all again.
    void expose();
    // Destroys the window from outside, as `xdotool windowclose` does.
    void destroyWindow();
    // The window's icon as the desktop gets it (_NET_WM_ICON, its first picture).
    std::optional<RenderedImage> icon() const;

    void press(CGPoint point);
    void moveTo(CGPoint point);
    void release(CGPoint point);
    void click(CGPoint point);
    // The wheel turned by notches: positive down (what lies below comes into
    // view); sideways notches positive to the right, as a touchpad's two fingers give.
    void wheel(CGPoint point, int notches, int sideways = 0);
    // UTF-8 text, key by key, one key per code point ("\n" is Return): a
    // character no key of the keyboard gives is put on a spare key first, as
    // xdotool does, and that key keeps it while the driver lives (a client
    // may read the keyboard's map only when the key reaches it).
    void type(const std::string& text);
    // A key by its X name ("Return", "BackSpace", "Tab", "Escape"), with Control held when asked.
    void key(const std::string& name, bool control = false);

    // Replaces the desktop's resource database (as xrdb does), e.g. "Xft.dpi:\t192\n".
    void setResources(const std::string& resources);
    // Puts text on the clipboard, served from a connection of its own until
    // the driver goes or another program takes the clipboard.
    void offerClipboard(const std::string& text);
    // What the clipboard's owner hands out as UTF-8 text; none when nobody owns it.
    std::optional<std::string> readClipboard(double seconds = 5);
    // Asks the clipboard's owner for its text into a window that is gone
    // before any answer can come, as a client that quits at once does.
    void abandonClipboardRequest();

private:
    void pointer(CGPoint point);
    void keycode(unsigned long keysym, bool down);
    // The key that gives keysym unshifted or shifted; 0 when none is left for it.
    unsigned char keyFor(unsigned long keysym, bool& shifted);
    void sync() const;
    // The window's pixels in a rectangle of pixels as 0xRRGGBB words, row by
    // row; empty when it cannot be read.
    std::vector<std::uint32_t> read(int x, int y, int width, int height) const;
    void stopClipboard();

    Display* display_ = nullptr;
    unsigned long window_ = 0;
    std::vector<unsigned char> spareKeys_;  // keys with no symbol, not yet taken
    bool spareKeysFound_ = false;
    std::map<unsigned long, unsigned char> placed_;  // keysyms put on spare keys
    double scale_ = 1;
    std::atomic<bool> serving_{false};
    std::thread clipboard_;
};
