#include "window/SDLWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <wayland-client-core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
// A wheel notch moves the content as far as a short finger stroke.
constexpr double pointsPerNotch = 40;

// The desktop's scale on X11, where SDL leaves it to the app: GDK_SCALE when
// set (what GTK programs follow), else the Xft.dpi resource over 96 (what
// desktops set for their scaling), else 1.
double x11DesktopScale(Display* display) {
    if (const char* gdk = std::getenv("GDK_SCALE")) {
        const int value = std::atoi(gdk);
        if (value >= 1 && value <= 4) return value;
    }
    if (const char* resources = ::XResourceManagerString(display)) {
        const char* line = std::strstr(resources, "Xft.dpi:");
        if (line) {
            const double dpi = std::strtod(line + std::strlen("Xft.dpi:"), nullptr);
            if (dpi >= 96 && dpi <= 96 * 4) return dpi / 96;
        }
    }
    return 1;
}

// SDL's own signal handlers would turn SIGINT and SIGTERM into a quit event;
// the app takes those signals itself. The screensaver is the desktop's
// business, and mouse and touch events stay apart.
void setHints() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Frames go to the display as they are (shared memory on X11); a GL
    // renderer would recreate the window and load a driver for nothing.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // SDL lets go of the pointer as it reads a release (and as it reads the
    // pointer's entry into the window); read late, the let-go ends X's own
    // hold of a later press, whose release then goes to another window.
    // Without SDL's hold of each press there is one let-go fewer; a release
    // lost all the same shows in the button state of the next event.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_PING, "1");
}

// Another client may go between its request and our answer (a window that
// asked for the clipboard, destroyed before SDL writes the text to it): the
// X server then reports an error on our connection, and Xlib's default
// handler ends the process for it. Such an error concerns that client only.
int ignoreProtocolError(Display*, XErrorEvent*) { return 0; }
}  // namespace

std::unique_ptr<SDLWindow> SDLWindow::open(const std::string& title, CGSize size, CGSize minimum, std::string* error) {
    setHints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SDLWindow> self(new SDLWindow());
    // On X11 the window is made in pixels at the desktop's scale, read first.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
        if (Display* display = ::XOpenDisplay(nullptr)) {
            self->desktopScale_ = x11DesktopScale(display);
            ::XCloseDisplay(display);
        }
    const double s = self->desktopScale_;
    self->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(std::lround(size.width * s)),
                                     int(std::lround(size.height * s)),
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!self->window_) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(self->window_, &info)) {
        if (info.subsystem == SDL_SYSWM_X11) {
            self->x11Display_ = info.info.x11.display;
            self->descriptor_ = ConnectionNumber(info.info.x11.display);
            ::XSetErrorHandler(ignoreProtocolError);
        } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
            self->waylandDisplay_ = info.info.wl.display;
            self->descriptor_ = wl_display_get_fd(info.info.wl.display);
        }
    }
    if (self->descriptor_ < 0) {
        if (error) *error = std::string("unsupported video driver ") + SDL_GetCurrentVideoDriver();
        return nullptr;
    }
    // The X events SDL passes over come through too: a window destroyed by
    // another client is one (SDL ignores it).
    if (self->x11Display_) {
        self->x11Window_ = info.info.x11.window;
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    SDL_SetWindowMinimumSize(self->window_, int(std::lround(minimum.width * s)), int(std::lround(minimum.height * s)));
    // Typing reaches the app only while a field has the focus.
    SDL_StopTextInput();
    return self;
}

SDLWindow::~SDLWindow() {
    if (window_) SDL_DestroyWindow(window_);
    // A window another client destroyed makes SDL's destroy fail: the error
    // is taken here, while the handler above still answers, not once SDL has
    // put back Xlib's default, which would end the app for it.
    if (x11Display_) ::XSync(static_cast<Display*>(x11Display_), False);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

CGSize SDLWindow::size() const {
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    return CGSize{width / desktopScale_, height / desktopScale_};
}

double SDLWindow::scale() const {
    int width = 0, height = 0, pixels = 0, unused = 0;
    SDL_GetWindowSize(window_, &width, &height);
    SDL_GetWindowSizeInPixels(window_, &pixels, &unused);
    const double sdlScale = width > 0 && pixels > 0 ? double(pixels) / width : 1;
    return sdlScale * desktopScale_;
}

double SDLWindow::refreshRate() const {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    return 60;
}

void SDLWindow::flush() {
    if (x11Display_) ::XFlush(static_cast<Display*>(x11Display_));
    if (waylandDisplay_) wl_display_flush(static_cast<wl_display*>(waylandDisplay_));
}

void SDLWindow::takeEvents(std::vector<WindowEvent>& events) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) translate(event, events);
}

bool SDLWindow::eventsQueued() {
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
    // Presenting syncs with the X server, which reads what it sent meanwhile
    // (a click) into Xlib's queue, off the socket the loop waits on.
    if (x11Display_) return ::XEventsQueued(static_cast<Display*>(x11Display_), QueuedAlready) > 0;
    return false;
}

void SDLWindow::translate(const SDL_Event& event, std::vector<WindowEvent>& events) {
    WindowEvent out;
    switch (event.type) {
        case SDL_QUIT: out.kind = WindowEvent::Kind::closed; break;
        case SDL_SYSWMEVENT: {
            const SDL_SysWMmsg* message = event.syswm.msg;
            if (message && message->subsystem == SDL_SYSWM_X11) translateX11(message->msg.x11.event, events);
            return;
        }
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    out.kind = WindowEvent::Kind::resized;
                    out.size = size();
                    break;
                case SDL_WINDOWEVENT_EXPOSED: out.kind = WindowEvent::Kind::exposed; break;
                case SDL_WINDOWEVENT_CLOSE: out.kind = WindowEvent::Kind::closed; break;
                default: return;
            }
            break;
        // X11's come from the X events above.
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (x11Display_ || event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return;
            mainButton_.button(event.type == SDL_MOUSEBUTTONDOWN, points(event.button.x, event.button.y), events);
            return;
        case SDL_MOUSEMOTION:
            if (x11Display_ || event.motion.which == SDL_TOUCH_MOUSEID) return;
            mainButton_.motion((event.motion.state & SDL_BUTTON_LMASK) != 0, points(event.motion.x, event.motion.y), events);
            return;
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID) return;
            const double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            out.kind = WindowEvent::Kind::wheel;
            out.point = points(event.wheel.mouseX, event.wheel.mouseY);
            // Scrolling down shows what lies below: the finger moves up.
            out.delta = CGPoint{-event.wheel.preciseX * flip * pointsPerNotch, event.wheel.preciseY * flip * pointsPerNotch};
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            out.kind = event.type == SDL_FINGERDOWN   ? WindowEvent::Kind::fingerDown
                       : event.type == SDL_FINGERUP ? WindowEvent::Kind::fingerUp
                                                    : WindowEvent::Kind::fingerMove;
            const CGSize points = size();
            out.point = CGPoint{event.tfinger.x * points.width, event.tfinger.y * points.height};
            out.finger = event.tfinger.fingerId;
            break;
        }
        case SDL_TEXTINPUT:
            out.kind = WindowEvent::Kind::text;
            out.text = event.text.text;
            break;
        case SDL_KEYDOWN: {
            const SDL_Keycode key = event.key.keysym.sym;
            const Uint16 mods = event.key.keysym.mod;
            const bool control = (mods & KMOD_CTRL) != 0;
            out.kind = WindowEvent::Kind::key;
            out.shift = (mods & KMOD_SHIFT) != 0;
            if (key == SDLK_BACKSPACE) out.key = WindowKey::backspace;
            else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) out.key = WindowKey::enter;
            else if (key == SDLK_TAB) out.key = WindowKey::tab;
            else if (key == SDLK_ESCAPE) out.key = WindowKey::escape;
            else if (control && key == SDLK_v) out.key = WindowKey::paste;
            else if (control && key == SDLK_c) out.key = WindowKey::copy;
            else return;
            break;
        }
        default: return;
    }
    events.push_back(std::move(out));
}

void SDLWindow::translateX11(const XEvent& event, std::vector<WindowEvent>& events) {
    switch (event.type) {
        case DestroyNotify:
            // Destroyed from outside (`xdotool windowclose`): gone as if closed.
            if (event.xdestroywindow.window == x11Window_) events.push_back(WindowEvent::of(WindowEvent::Kind::closed));
            return;
        // The main button as X reports it: SDL clamps a release or motion
        // outside the window to its edge (a release below the tab bar would
        // tap it) and drops a press while it believes the button held.
        case ButtonPress:
        case ButtonRelease:
            if (event.xbutton.window != x11Window_ || event.xbutton.button != Button1) return;
            mainButton_.button(event.type == ButtonPress, points(event.xbutton.x, event.xbutton.y), events);
            return;
        case MotionNotify:
            if (event.xmotion.window != x11Window_) return;
            mainButton_.motion((event.xmotion.state & Button1Mask) != 0, points(event.xmotion.x, event.xmotion.y), events);
            return;
        default: return;
    }
}

FrameBuffer SDLWindow::frameBuffer() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return {};
    const int stride = surface->w * 4;
    // X11 surfaces are XRGB words already; anything else is drawn aside and converted.
    if (surface->format->format == SDL_PIXELFORMAT_RGB888 || surface->format->format == SDL_PIXELFORMAT_ARGB8888) {
        converted_.clear();
        converted_.shrink_to_fit();
        return FrameBuffer{static_cast<unsigned char*>(surface->pixels), surface->w, surface->h, surface->pitch};
    }
    converted_.resize(std::size_t(stride) * surface->h);
    return FrameBuffer{converted_.data(), surface->w, surface->h, stride};
}

bool SDLWindow::present() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    if (!converted_.empty() && SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_ARGB8888, converted_.data(), surface->w * 4,
                                                 surface->format->format, surface->pixels, surface->pitch) != 0)
        return false;
    if (!shown_) {
        shown_ = true;
        show(*surface);
    }
    return SDL_UpdateWindowSurface(window_) == 0;
}

void SDLWindow::show(const SDL_Surface& frame) {
    // The window appears with its first frame, never as a plain colour
    // before it. On X11 the frame becomes the window's background while it
    // is mapped, so the server paints it as the window appears; on Wayland
    // nothing shows before the first frame is committed anyway.
    Display* display = static_cast<Display*>(x11Display_);
    XWindowAttributes attributes;
    Pixmap background = 0;
    if (display && ::XGetWindowAttributes(display, x11Window_, &attributes) && attributes.depth == 24 &&
        frame.format->BytesPerPixel == 4) {
        XImage* image = ::XCreateImage(display, attributes.visual, 24, ZPixmap, 0, static_cast<char*>(frame.pixels), unsigned(frame.w),
                                       unsigned(frame.h), 32, frame.pitch);
        if (image) {
            background = ::XCreatePixmap(display, x11Window_, unsigned(frame.w), unsigned(frame.h), 24);
            GC gc = ::XCreateGC(display, background, 0, nullptr);
            ::XPutImage(display, background, gc, image, 0, 0, 0, 0, unsigned(frame.w), unsigned(frame.h));
            ::XFreeGC(display, gc);
            image->data = nullptr;  // the surface's, not the image's
            XDestroyImage(image);
            ::XSetWindowBackgroundPixmap(display, x11Window_, background);
        }
    }
    SDL_ShowWindow(window_);
    if (background) {
        // Later frames are the app's to draw: no background painted under them.
        ::XSetWindowBackgroundPixmap(display, x11Window_, None);
        ::XFreePixmap(display, background);
    }
}

std::optional<std::string> SDLWindow::clipboardText() {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text) return std::nullopt;
    std::string copy(text);
    SDL_free(text);
    return copy;
}

void SDLWindow::setClipboardText(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

void SDLWindow::setIcon(const FrameBuffer& picture) {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(picture.pixels, picture.width, picture.height, 32, picture.stride,
                                                           SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
}

void SDLWindow::setTextInput(std::optional<CGRect> rect) {
    if (!rect) {
        if (textInput_) SDL_StopTextInput();
        textInput_ = false;
        return;
    }
    // The input method's candidates show by the field.
    SDL_Rect place{int(rect->minX() * desktopScale_), int(rect->minY() * desktopScale_), int(rect->width() * desktopScale_),
                   int(rect->height() * desktopScale_)};
    SDL_SetTextInputRect(&place);
    if (!textInput_) SDL_StartTextInput();
    textInput_ = true;
}
