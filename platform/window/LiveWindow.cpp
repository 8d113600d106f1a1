#include "window/LiveWindow.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "foundation/Device.h"
#include "foundation/Scheduler.h"
#include "foundation/Signpost.h"
#include "render/AnimationFrames.h"
#include "uikit/CATransaction.h"
#include "uikit/RunningAnimations.h"
#include "uikit/UIPasteboard.h"
#include "uikit/UIScreen.h"
#include "uikit/UIWindow.h"

namespace {
double now() { return Scheduler::current().clock().monotonic(); }
double realNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// FNV-1a over 64-bit words in four interleaved lanes (one lane's multiplies
// wait on each other; four keep the core busy): enough to tell a frame from
// the last one.
std::uint64_t hashPixels(const FrameBuffer& buffer) {
    constexpr std::uint64_t prime = 1099511628211ull;
    std::uint64_t lanes[4] = {1469598103934665603ull, 0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull};
    for (int y = 0; y < buffer.height; ++y) {
        const unsigned char* row = buffer.pixels + std::size_t(y) * buffer.stride;
        const std::size_t bytes = std::size_t(buffer.width) * 4;
        std::size_t i = 0;
        for (; i + 32 <= bytes; i += 32) {
            std::uint64_t words[4];
            std::memcpy(words, row + i, 32);
            for (int lane = 0; lane < 4; ++lane) lanes[lane] = (lanes[lane] ^ words[lane]) * prime;
        }
        for (; i < bytes; ++i) lanes[0] = (lanes[0] ^ row[i]) * prime;
    }
    std::uint64_t hash = lanes[0];
    for (int lane = 1; lane < 4; ++lane) hash = (hash ^ lanes[lane]) * prime;
    return hash;
}

// Whether child, still and opaque, hides all of parent's bounds (a screen
// over the one below it).
bool covers(const UIView& child, const UIView& parent, double now) {
    if (child.isHidden() || child.presentationAlpha() < 1 || !child.transform().isIdentity() || RunningAnimations::onView(child, now))
        return false;
    const auto& background = child.backgroundColor();
    if (!background || background->resolved(child.traitCollection().userInterfaceStyle).alpha < 1) return false;
    const CGRect frame = child.presentationFrame();
    const CGRect area = parent.bounds();
    return frame.minX() <= area.minX() && frame.minY() <= area.minY() && frame.maxX() >= area.maxX() && frame.maxY() >= area.maxY();
}

// An animation runs in what the window shows: views hidden, transparent or
// covered by a screen above them do not count.
bool moving(const UIView& view, double now) {
    if (view.isHidden()) return false;
    // Asked before the alpha: a fade in starts from nothing.
    if (RunningAnimations::onView(view, now)) return true;
    if (view.presentationAlpha() < UIView::invisibleAlpha) return false;
    if (auto frame = AnimationFrames::frameFor(view); frame && frame->playing) return true;
    const auto& subviews = view.subviews();
    std::size_t first = subviews.size();
    while (first > 0 && !covers(*subviews[first - 1], view, now)) --first;
    if (first > 0) --first;  // the covering one is shown
    for (std::size_t i = first; i < subviews.size(); ++i)
        if (moving(*subviews[i], now)) return true;
    return false;
}
}  // namespace

LiveWindow::LiveWindow(std::unique_ptr<WindowBackend> backend, std::shared_ptr<UIWindow> window, Hooks hooks)
    : backend_(std::move(backend)),
      window_(window),
      hooks_(std::move(hooks)),
      pointer_(window),
      keyboard_(window, KeyboardInput::Clipboard{[this] { return backend_->clipboardText(); },
                                                 [this](const std::string& text) {
                                                     pasteboard_ = text;
                                                     backend_->setClipboardText(text);
                                                 }}),
      pasteboard_(UIPasteboard::general().string) {
    applySize(backend_->size());
    CATransaction::setCommittedByFrames(true);
}

LiveWindow::~LiveWindow() { CATransaction::setCommittedByFrames(false); }

UIEdgeInsets LiveWindow::safeAreaFor(CGSize size) {
    if (size.height >= 2 * size.width) return UIScreen::defaultSafeAreaInsets;
    return UIEdgeInsets{20, 0, 0, 0};
}

void LiveWindow::applySize(CGSize size) {
    auto window = window_.lock();
    DeviceInfo info = Device::current();
    const Size screen{size.width, size.height};
    if (info.screenSize != screen || info.screenScale != backend_->scale()) {
        info.screenSize = screen;
        info.screenScale = backend_->scale();
        Device::setCurrent(info);
    }
    UIScreen::main().setSafeAreaInsets(safeAreaFor(size));
    if (!window) return;
    window->setFrame(CGRect(CGPoint{}, size));
    window->setSafeAreaInsets(std::nullopt);
}

double LiveWindow::prepare(std::vector<pollfd>& descriptors) {
    if (backend_->descriptor() >= 0) descriptors.push_back(pollfd{backend_->descriptor(), POLLIN, 0});
    // Events the layer below has read already would not wake the wait.
    takeEvents();
    const double time = now();
    pointer_.liftRestingWheel(time);
    double wait = -1;
    bool frameHeldBack = false;
    if (auto window = window_.lock()) {
        const bool worked = hooks_.workDone && hooks_.workDone() != seenWork_;
        if (worked) syncDesktop(*window);
        const bool moving = animating(*window, time);
        if (dirty_ || worked || moving || pendingSize_) {
            if (time >= nextFrame_) {
                // Frames reach the display at most at its rate; one that
                // showed nothing new (a press that changed no pixel) holds
                // back none, so the release's frame goes out at once.
                const double period = 1 / std::max(1.0, backend_->refreshRate());
                if (drawFrame(*window)) nextFrame_ = time + period;
                if (moving) wait = period;
            } else {
                wait = nextFrame_ - time;
                frameHeldBack = true;
            }
        }
    }
    // Animations added since the last commit begin now that a frame shows
    // them (or, with nothing to draw, what is already there).
    if (!frameHeldBack) CATransaction::commit();
    if (auto lift = pointer_.wheelLiftTime()) wait = wait < 0 ? *lift - time : std::min(wait, *lift - time);
    backend_->flush();
    // Drawing read events that the descriptor will not announce again: no
    // sleep before they are taken (a click waited for the next timer).
    if (backend_->eventsQueued()) return 0;
    return wait < 0 ? -1 : std::max(0.0, wait);
}

void LiveWindow::dispatch(const pollfd* descriptors, std::size_t count) {
    if (count > 0 && descriptors[0].revents) takeEvents();
}

void LiveWindow::detached() {
    CATransaction::setCommittedByFrames(false);
    pointer_.cancelAll();
    backend_->setTextInput(std::nullopt);
}

void LiveWindow::takeEvents() {
    events_.clear();
    backend_->takeEvents(events_);
    for (const auto& event : events_) handle(event);
}

void LiveWindow::handle(const WindowEvent& event) {
    using Kind = WindowEvent::Kind;
    dirty_ = true;
    if (event.kind != Kind::resized && event.kind != Kind::exposed && event.kind != Kind::closed && !inputAt_) inputAt_ = realNow();
    switch (event.kind) {
        case Kind::pointerDown: pointer_.pointerDown(event.point); break;
        case Kind::pointerMove: pointer_.pointerMove(event.point); break;
        case Kind::pointerUp: pointer_.pointerUp(event.point); break;
        case Kind::pointerLost: pointer_.pointerLost(); break;
        case Kind::fingerDown: pointer_.fingerDown(event.finger, event.point); break;
        case Kind::fingerMove: pointer_.fingerMove(event.finger, event.point); break;
        case Kind::fingerUp: pointer_.fingerUp(event.finger, event.point); break;
        case Kind::wheel: pointer_.wheel(event.point, event.delta, now()); break;
        case Kind::text: keyboard_.text(event.text); break;
        case Kind::key: keyboard_.key(event.key, event.shift); break;
        // Resizes come in bursts while the person drags; the frame takes the last.
        case Kind::resized: pendingSize_ = event.size; break;
        case Kind::exposed: mustPresent_ = true; break;
        case Kind::closed:
            if (hooks_.closed) hooks_.closed();
            break;
    }
}

bool LiveWindow::animating(const UIWindow& window, double time) const {
    return moving(window, time);
}

bool LiveWindow::drawFrame(UIWindow& window) {
    const double began = realNow();
    if (drawn_ == 0) Signpost::mark("window.firstDrawBegan");
    if (pendingSize_) {
        applySize(*std::exchange(pendingSize_, std::nullopt));
        mustPresent_ = true;
    }
    window.layoutIfNeeded();
    syncDesktop(window);
    dirty_ = false;
    if (hooks_.workDone) seenWork_ = hooks_.workDone();
    const FrameBuffer buffer = backend_->frameBuffer();
    const double points = window.bounds().width();
    if (!buffer.pixels || points <= 0 || !hooks_.paint) return false;
    // The buffer's own width says how many pixels make a point.
    if (!hooks_.paint(window, buffer.width / points, buffer)) return false;
    ++drawn_;
    const std::uint64_t hash = hashPixels(buffer);
    if (hash == lastHash_ && !mustPresent_) return false;
    if (!backend_->present()) return false;
    const double presented = realNow();
    lastFrameSeconds_ = presented - began;
    if (inputAt_) lastInputSeconds_ = presented - *std::exchange(inputAt_, std::nullopt);
    lastHash_ = hash;
    mustPresent_ = false;
    if (++presented_ == 1) Signpost::mark("window.firstFrame");
    return true;
}

void LiveWindow::syncDesktop(UIWindow& window) {
    // The app copied something (the account id's copy button): the desktop gets it.
    const auto& copied = UIPasteboard::general().string;
    if (copied && copied != pasteboard_) {
        pasteboard_ = copied;
        backend_->setClipboardText(*copied);
    }
    auto rect = KeyboardInput::typingRect(window);
    if (rect != typingRect_) {
        typingRect_ = rect;
        backend_->setTextInput(rect);
    }
}
