#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/MainLoopSource.h"
#include "uikit/Geometry.h"
#include "window/KeyboardInput.h"
#include "window/PointerInput.h"
#include "window/WindowBackend.h"

class UIView;
class UIWindow;

// The app's window on the desktop: one more source the main loop waits on.
// Its events become fingers and typing (PointerInput, KeyboardInput); its
// frames are drawn when the loop is about to wait, and only when the screen
// may look different: the loop ran work since the last frame (views change
// only on the main loop), input arrived, the window was resized or exposed,
// or an animation runs, which is drawn at the display's rate. A frame whose
// pixels equal the last one's is not presented. The window's size is the
// screen's size, with a phone's safe area.
class LiveWindow final : public MainLoopSource {
public:
    struct Hooks {
        // How much work the main loop has run so far (a count that grows).
        std::function<std::uint64_t()> workDone;
        // Draws root at scale pixels per point into the buffer; false when it cannot.
        std::function<bool(const UIView& root, double scale, const FrameBuffer& buffer)> paint;
        // The person closed the window.
        std::function<void()> closed;
    };
    // The smallest window every screen stays usable in (points).
    static constexpr CGSize minimumSize{320, 568};
    static constexpr CGSize defaultSize{393, 852};

    LiveWindow(std::unique_ptr<WindowBackend> backend, std::shared_ptr<UIWindow> window, Hooks hooks);
    ~LiveWindow() override;

    double prepare(std::vector<pollfd>& descriptors) override;
    void dispatch(const pollfd* descriptors, std::size_t count) override;
    void detached() override;

    // Frames drawn, and of those the ones presented (their pixels differed).
    std::uint64_t framesDrawn() const { return drawn_; }
    std::uint64_t framesPresented() const { return presented_; }
    // Real seconds the last presented frame took to lay out, draw and
    // present, and from the input it followed (when one came since the frame
    // before) to its presenting: what benchmarks read.
    double lastFrameSeconds() const { return lastFrameSeconds_; }
    double lastInputSeconds() const { return lastInputSeconds_; }

    // The status bar and home indicator of a phone of this size: a tall
    // screen has both, a shorter one (a phone with a home button) a status bar only.
    static UIEdgeInsets safeAreaFor(CGSize size);

private:
    void takeEvents();
    void handle(const WindowEvent& event);
    void applySize(CGSize size);
    bool animating(const UIWindow& window, double now) const;
    // Whether the frame was presented.
    bool drawFrame(UIWindow& window);
    void syncDesktop(UIWindow& window);

    std::unique_ptr<WindowBackend> backend_;
    std::weak_ptr<UIWindow> window_;
    Hooks hooks_;
    PointerInput pointer_;
    KeyboardInput keyboard_;
    std::vector<WindowEvent> events_;

    std::uint64_t seenWork_ = 0;
    bool dirty_ = true;         // input, a resize or an expose since the last frame
    bool mustPresent_ = true;   // the desktop lost what the window showed
    std::optional<CGSize> pendingSize_;
    double nextFrame_ = 0;      // the clock's time the next frame may be drawn
    std::uint64_t lastHash_ = 0;
    std::uint64_t drawn_ = 0;
    std::uint64_t presented_ = 0;
    std::optional<double> inputAt_;  // real time of the first input not yet shown
    double lastFrameSeconds_ = 0;
    double lastInputSeconds_ = 0;
    std::optional<std::string> pasteboard_;  // what the desktop's clipboard was last given
    std::optional<CGRect> typingRect_;
};
