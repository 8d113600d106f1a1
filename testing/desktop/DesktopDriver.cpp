/*
 * Drives an X display as a user would, for tests. One connection finds the target window by
 * walking the window tree for its title. XTest then fakes pointer, wheel and key input at root
 * coordinates derived from the window's points times scale_. Captures read the window with
 * XGetImage into 0xRRGGBB words or cairo surfaces. Typing maps each code point to a keysym and,
 * when no key gives it, binds a spare keycode for the rest of the driver's life. The clipboard is
 * served from a second connection on its own thread, started by offerClipboard and joined by
 * stopClipboard or the destructor.
 */
#include "desktop/DesktopDriver.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Waits for the connection to have something to read, at most until deadline.
bool waitForEvents(Display* display, Clock::time_point deadline) {
    // Events already queued count at once. Otherwise it polls the socket for at most 100 ms or
    // until the deadline. It returns true even when that poll timed out, so callers wake at least
    // every 100 ms and recheck their own deadline; false only when the deadline has passed or poll
    // fails.
    if (XPending(display)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{ConnectionNumber(display), POLLIN, 0};
    return ::poll(&wait, 1, int(std::min<long long>(left, 100))) >= 0;
}

// Reads _NET_WM_NAME as UTF8_STRING, asking for up to 1024 32-bit units; a window without that
// property gives an empty title.
std::string windowTitle(Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Depth first from window. A window matches only when it is viewable and its title equals the
// wanted one. Otherwise its children are searched in the order XQueryTree gives them, bottom of
// the stack first, and the first match wins. 0 means none was found.
Window search(Display* display, Window window, const std::string& title) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        windowTitle(display, window) == title)
        return window;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) found = search(display, children[i], title);
        if (children) XFree(children);
    }
    return found;
}
}  // namespace

// Windows come and go while the driver looks at them; a request about one
// that is gone fails, and the driver goes on.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

DesktopDriver::DesktopDriver(const std::string& display) {
    // Installed before the display opens. The handler is process-wide, so it also covers the
    // clipboard thread's connection.
    XSetErrorHandler(ignoreErrors);
    // display_ stays null when the display cannot be opened; connected() reports that.
    display_ = XOpenDisplay(display.c_str());
}

DesktopDriver::~DesktopDriver() {
    // Joins the clipboard thread first; that thread closes its own connection, and display_ is
    // closed after it.
    stopClipboard();
    if (display_) XCloseDisplay(display_);
}

// With False, XSync waits until the server has handled every request sent so far and keeps queued
// events. The methods that act end with it, so their effects are in place when they return.
void DesktopDriver::sync() const { XSync(display_, False); }

bool DesktopDriver::findWindow(const std::string& title, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Watching the root's substructure makes top-level windows being created or mapped wake the
    // wait below; the events themselves are only drained.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    for (;;) {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
        }
        // window_ is assigned on every try, so it is 0 after a search that found nothing.
        if ((window_ = search(display_, DefaultRootWindow(display_), title))) return true;
        if (Clock::now() >= deadline || !waitForEvents(display_, deadline)) return false;
    }
}

CGSize DesktopDriver::windowSize() const {
    XWindowAttributes attributes;
    // 0×0 when no window was found or the window is gone.
    if (!window_ || !XGetWindowAttributes(display_, window_, &attributes)) return {};
    return CGSize{double(attributes.width), double(attributes.height)};
}

std::optional<RenderedImage> DesktopDriver::capture() const {
    const CGSize size = windowSize();
    if (size.width <= 0) return std::nullopt;
    // Finishes the driver's own earlier requests, such as a resize, before the image is taken.
    sync();
    const int width = int(size.width), height = int(size.height);
    const std::vector<std::uint32_t> words = read(0, 0, width, height);
    if (words.empty()) return std::nullopt;
    RenderedImage picture(width, height);
    // cairo needs a flush before the surface data is written directly and mark_dirty after it, so
    // its own state matches the new pixels.
    cairo_surface_flush(picture.surface());
    unsigned char* data = cairo_image_surface_get_data(picture.surface());
    const int stride = cairo_image_surface_get_stride(picture.surface());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        // read() masked off the top byte; setting it to 0xff makes each pixel opaque. Rows follow
        // the surface's stride, which may exceed width times 4.
        for (int x = 0; x < width; ++x) row[x] = 0xff000000u | words[std::size_t(y) * width + x];
    }
    cairo_surface_mark_dirty(picture.surface());
    return picture;
}

std::vector<std::uint32_t> DesktopDriver::pixels(const CGRect& area) const {
    // Points become pixels by multiplying by scale_ and rounding each value on its own. For
    // example, at scale 2 an area at (10.3, 5) of 20.2×8 points reads from pixel (21, 10), 40×16.
    const int x = int(std::lround(area.minX() * scale_)), y = int(std::lround(area.minY() * scale_));
    const int width = int(std::lround(area.width() * scale_)), height = int(std::lround(area.height() * scale_));
    return read(x, y, width, height);
}

std::vector<std::uint32_t> DesktopDriver::read(int x, int y, int width, int height) const {
    std::vector<std::uint32_t> out;
    // Empty or negative sizes give an empty result without asking the server.
    if (width <= 0 || height <= 0) return out;
    // When the region does not fit the window, the request fails, the error handler swallows it
    // and image is null.
    XImage* image = XGetImage(display_, window_, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(std::size_t(width) * height);
    for (int row = 0; row < height; ++row) {
        // The 32-bit case reads each row straight from the image, honouring bytes_per_line; other
        // depths go through XGetPixel. Either way only the low 24 bits are kept.
        if (image->bits_per_pixel == 32) {
            const auto* words = reinterpret_cast<const std::uint32_t*>(image->data + std::size_t(row) * image->bytes_per_line);
            for (int column = 0; column < width; ++column) out.push_back(words[column] & 0xFFFFFFu);
        } else {
            for (int column = 0; column < width; ++column) out.push_back(std::uint32_t(XGetPixel(image, column, row)) & 0xFFFFFFu);
        }
    }
    XDestroyImage(image);
    return out;
}

std::optional<RenderedImage> DesktopDriver::icon() const {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Asks for up to 1 << 20 32-bit units of _NET_WM_ICON, which may hold several pictures back to
    // back; only the first is read.
    if (XGetWindowProperty(display_, window_, XInternAtom(display_, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) != Success || !data)
        return std::nullopt;
    // Format 32 properties come as longs: width, height, then ARGB pixels.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    std::optional<RenderedImage> picture;
    // Takes the first picture only when the data holds its width, height and all width×height
    // pixels. For example, a 16×16 icon needs at least 258 values. Otherwise picture stays empty
    // and none is returned.
    if (count >= 2 && count >= 2 + values[0] * values[1]) {
        picture.emplace(int(values[0]), int(values[1]));
        auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(picture->surface()));
        // The stride in bytes divided by 4 is the number of pixels per row.
        const int stride = cairo_image_surface_get_stride(picture->surface()) / 4;
        for (unsigned long y = 0; y < values[1]; ++y)
            for (unsigned long x = 0; x < values[0]; ++x) pixels[y * stride + x] = std::uint32_t(values[2 + y * values[0] + x]);
        cairo_surface_mark_dirty(picture->surface());
    }
    // The property data is freed whether or not a picture was made.
    XFree(data);
    return picture;
}

void DesktopDriver::expose() {
    // A width and height of 0 mean the rest of the window from (0, 0), so the whole window. True
    // makes the server send Expose events for it.
    XClearArea(display_, window_, 0, 0, 0, 0, True);
    sync();
}

void DesktopDriver::destroyWindow() {
    // window_ still names the window afterwards; later requests about it fail quietly through the
    // error handler.
    XDestroyWindow(display_, window_);
    sync();
}

void DesktopDriver::resize(CGSize points) {
    // At the screen's corner, so the whole window stays on the screen and can be captured.
    XMoveResizeWindow(display_, window_, 0, 0, unsigned(std::lround(points.width * scale_)), unsigned(std::lround(points.height * scale_)));
    sync();
}

void DesktopDriver::pointer(CGPoint point) {
    Window child;
    int x = 0, y = 0;
    // The window's pixel point is turned into root coordinates, because XTest motion on screen -1
    // moves the pointer to a position on the current screen.
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), int(std::lround(point.x * scale_)),
                          int(std::lround(point.y * scale_)), &x, &y, &child);
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
}

void DesktopDriver::press(CGPoint point) {
    pointer(point);
    // Button 1 is pressed where the pointer was just moved.
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    sync();
}

void DesktopDriver::moveTo(CGPoint point) {
    pointer(point);
    sync();
}

void DesktopDriver::release(CGPoint point) {
    pointer(point);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    sync();
}

void DesktopDriver::click(CGPoint point) {
    // A press and then a release at the same point, each followed by a sync.
    press(point);
    release(point);
}

void DesktopDriver::wheel(CGPoint point, int notches, int sideways) {
    // The pointer moves first, so the wheel events go to the window under it. For example, notches
    // -2 sends two clicks of button 4 (up), and sideways 1 sends one click of button 7 (right).
    pointer(point);
    // X's wheel is buttons: 4 up, 5 down, 6 left, 7 right.
    auto turn = [&](int count, unsigned int negative, unsigned int positive) {
        for (int i = 0; i < std::abs(count); ++i) {
            XTestFakeButtonEvent(display_, count > 0 ? positive : negative, True, CurrentTime);
            XTestFakeButtonEvent(display_, count > 0 ? positive : negative, False, CurrentTime);
        }
    };
    turn(notches, 4, 5);
    turn(sideways, 6, 7);
    sync();
}

void DesktopDriver::keycode(unsigned long keysym, bool down) {
    // Uses the keycode the keyboard map gives for keysym, pressed or released with no modifier
    // added.
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
}

unsigned char DesktopDriver::keyFor(unsigned long keysym, bool& shifted) {
    // Keysyms already put on a spare key use that key, unshifted.
    if (auto placed = placed_.find(keysym); placed != placed_.end()) {
        shifted = false;
        return placed->second;
    }
    KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code) {
        // Shift is needed when the key's first symbol (group 0, level 0) differs from keysym, as
        // for "A" on the key whose base symbol is "a".
        shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym;
        return code;
    }
    shifted = false;
    // The keyboard map is scanned once, on the first keysym that no key gives. Every keycode in
    // the server's range with no symbol at any position becomes a spare.
    if (!spareKeysFound_) {
        spareKeysFound_ = true;
        int low = 0, high = 0, perKey = 0;
        XDisplayKeycodes(display_, &low, &high);
        KeySym* map = XGetKeyboardMapping(display_, KeyCode(low), high - low + 1, &perKey);
        for (int key = low; map && key <= high; ++key) {
            bool empty = true;
            for (int i = 0; i < perKey; ++i) empty = empty && map[(key - low) * perKey + i] == NoSymbol;
            if (empty) spareKeys_.push_back(static_cast<unsigned char>(key));
        }
        if (map) XFree(map);
    }
    // 0 once every spare key is taken; type() then skips that character.
    if (spareKeys_.empty()) return 0;
    code = spareKeys_.back();
    spareKeys_.pop_back();
    // The keysym fills the key's first two positions, so the key gives it with or without Shift.
    KeySym both[] = {keysym, keysym};
    XChangeKeyboardMapping(display_, code, 2, both, 1);
    // Synced so the server holds the new map before the key is pressed.
    sync();
    // Remembered so the same character reuses this key instead of taking another.
    placed_[keysym] = code;
    return code;
}

void DesktopDriver::type(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        // One code point of UTF-8.
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
        // else four. For example, "é" is C3 A9: the length is 2, the lead keeps C3 & 0x1F = 0x03,
        // and the point is 0x03 << 6 | 0x29 = 0xE9.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        // Continuation bytes past the end of text are not read; i still advances by the full
        // length, which ends the loop.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) point = point << 6 | (text[i + k] & 0x3F);
        i += length;
        // Printable ASCII keysyms are the characters' codes; others are 0x01000000 plus the code point.
        const KeySym keysym = point == '\n' ? XK_Return : point < 0x80 ? KeySym(point) : KeySym(0x01000000 | point);
        bool shifted = false;
        const KeyCode code = keyFor(keysym, shifted);
        // A character with no key and no spare left is skipped.
        if (!code) continue;
        // Shift is held around the key only when the key gives the character at its shifted level.
        if (shifted) keycode(XK_Shift_L, true);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (shifted) keycode(XK_Shift_L, false);
    }
    sync();
}

void DesktopDriver::key(const std::string& name, bool control) {
    // XStringToKeysym turns a name like "Return" into its keysym; when asked, Control wraps the
    // press and the release.
    const KeySym keysym = XStringToKeysym(name.c_str());
    if (control) keycode(XK_Control_L, true);
    keycode(keysym, true);
    keycode(keysym, false);
    if (control) keycode(XK_Control_L, false);
    sync();
}

void DesktopDriver::setResources(const std::string& resources) {
    // Replaces the root window's RESOURCE_MANAGER property with the text as 8-bit STRING; clients
    // read that property as the desktop's resource database.
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    sync();
}

void DesktopDriver::offerClipboard(const std::string& text) {
    // Any earlier serving thread is stopped first, so only one serves at a time.
    stopClipboard();
    // A second connection to the same display, used only by the thread, so its event loop never
    // competes with the driver's own connection.
    Display* own = XOpenDisplay(DisplayString(display_));
    if (!own) return;
    // A 1×1 window that is never mapped acts as the clipboard's owner.
    const Window owner = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(own, "CLIPBOARD", False);
    XSetSelectionOwner(own, clipboard, owner, CurrentTime);
    // Synced so the ownership is in place before offerClipboard returns.
    XSync(own, False);
    serving_ = true;
    // text is captured by value into the thread. The thread owns own and owner and destroys both
    // when it ends.
    clipboard_ = std::thread([this, own, owner, clipboard, text] {
        const Atom utf8 = XInternAtom(own, "UTF8_STRING", False);
        const Atom targets = XInternAtom(own, "TARGETS", False);
        // Runs until stopClipboard clears serving_ or another client takes the clipboard, which
        // arrives as SelectionClear.
        while (serving_) {
            // The 100 ms bound limits how long stopClipboard's join waits for the thread to notice
            // the cleared flag.
            if (!waitForEvents(own, Clock::now() + std::chrono::milliseconds(100))) continue;
            while (XPending(own)) {
                XEvent event;
                XNextEvent(own, &event);
                if (event.type == SelectionClear) serving_ = false;
                if (event.type != SelectionRequest) continue;
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XSelectionEvent reply{};
                reply.type = SelectionNotify;
                reply.requestor = request.requestor;
                reply.selection = request.selection;
                reply.target = request.target;
                reply.time = request.time;
                // A requestor that names no property gets the answer in a property named after the
                // target.
                reply.property = request.property ? request.property : request.target;
                if (request.selection != clipboard) {
                    reply.property = None;
                } else if (request.target == targets) {
                    // TARGETS lists the three offered types as 32-bit atoms.
                    const Atom offered[] = {targets, utf8, XA_STRING};
                    XChangeProperty(own, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(offered), 3);
                } else if (request.target == utf8 || request.target == XA_STRING) {
                    // UTF8_STRING and STRING both get the same bytes, typed as the target that was
                    // asked for.
                    XChangeProperty(own, request.requestor, reply.property, request.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
                } else {
                    reply.property = None;
                }
                // Every request gets a SelectionNotify; a property of None tells the requestor it
                // was refused.
                XSendEvent(own, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
                XFlush(own);
            }
        }
        XDestroyWindow(own, owner);
        XCloseDisplay(own);
    });
}

void DesktopDriver::stopClipboard() {
    // With no thread running, this only clears the flag.
    serving_ = false;
    if (clipboard_.joinable()) clipboard_.join();
}

void DesktopDriver::abandonClipboardRequest() {
    // A window of its own, never mapped, to receive the selection.
    const Window requestor = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(display_, XInternAtom(display_, "CLIPBOARD", False), XInternAtom(display_, "UTF8_STRING", False),
                      XInternAtom(display_, "CORVEL_TEST_CLIPBOARD", False), requestor, CurrentTime);
    // In the same batch: the server has destroyed the window before the owner hears of the request.
    XDestroyWindow(display_, requestor);
    // One sync sends all three requests as a single batch and waits for them.
    sync();
}

std::optional<std::string> DesktopDriver::readClipboard(double seconds) {
    // A requestor window of its own, so the answer can be told apart by its requestor.
    const Window requestor = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const Atom property = XInternAtom(display_, "CORVEL_TEST_CLIPBOARD", False);
    // Asks the clipboard's owner to convert to UTF8_STRING into that property; when nobody owns
    // the clipboard, the server itself answers with property None.
    XConvertSelection(display_, clipboard, utf8, property, requestor, CurrentTime);
    XFlush(display_);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::optional<std::string> text;
    // The loop ends on an answer, at the deadline, or when a poll fails; other events read
    // meanwhile are dropped.
    for (bool answered = false; !answered && Clock::now() < deadline;) {
        if (!waitForEvents(display_, deadline)) break;
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != SelectionNotify || event.xselection.requestor != requestor) continue;
            answered = true;
            // None means the owner refused or no owner exists; text stays empty.
            if (event.xselection.property == None) break;
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            // True deletes the property as it is read.
            if (XGetWindowProperty(display_, requestor, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                                   &data) == Success && data) {
                text = std::string(reinterpret_cast<char*>(data), count);
                XFree(data);
            }
        }
    }
    // The requestor is destroyed whether or not an answer came.
    XDestroyWindow(display_, requestor);
    sync();
    return text;
}
