#include <poll.h>

#include <algorithm>
#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "FakeWindowBackend.h"
#include "support/TestEnvironment.h"
#include "uikit/UIApplication.h"
#include "uikit/UIButton.h"
#include "uikit/UIPasteboard.h"
#include "uikit/UIScreen.h"
#include "uikit/UITextField.h"
#include "uikit/UIWindow.h"
#include "window/LiveWindow.h"
#include "window/MainButton.h"

namespace {
WindowEvent event(WindowEvent::Kind kind, CGSize size = {}) {
    WindowEvent event;
    event.kind = kind;
    event.size = size;
    return event;
}

class LiveWindowTest : public CorvelTest {
protected:
    void SetUp() override {
        window->makeKeyAndVisible();
        auto owned = std::make_unique<FakeWindowBackend>();
        backend = owned.get();
        live = std::make_shared<LiveWindow>(std::move(owned), window,
                                            LiveWindow::Hooks{[this] { return work; },
                                                              [this](const UIView&, double scale, const FrameBuffer& buffer) {
                                                                  scales.push_back(scale);
                                                                  if (painting) std::exchange(painting, nullptr)();
                                                                  // The picture: one byte that tests set.
                                                                  buffer.pixels[at] = shade;
                                                                  return true;
                                                              },
                                                              [this] { ++closes; }});
    }
    void TearDown() override {
        UIApplication::shared().reset();
        UIScreen::main().reset();
        UIPasteboard::general().string.reset();
    }
    // One turn of the main loop's wait: what the window asks for.
    double turn() {
        std::vector<pollfd> descriptors;
        return live->prepare(descriptors);
    }

    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect(0, 0, 100, 100));
    FakeWindowBackend* backend = nullptr;
    std::shared_ptr<LiveWindow> live;
    std::uint64_t work = 0;
    unsigned char shade = 0;
    std::size_t at = 0;
    std::vector<double> scales;
    std::function<void()> painting;  // runs in the next frame's drawing, once
    int closes = 0;
};
}  // namespace

TEST_F(LiveWindowTest, DrawsWhenWorkRanAndPresentsOnlyAChangedPicture) {
    EXPECT_EQ(turn(), -1) << "nothing moves: the loop may sleep";
    EXPECT_EQ(live->framesDrawn(), 1u);
    EXPECT_EQ(backend->presents, 1);
    EXPECT_EQ(scales, std::vector<double>{2});

    env.advance(1);
    turn();
    EXPECT_EQ(live->framesDrawn(), 1u) << "no work, no frame";

    ++work;
    turn();
    EXPECT_EQ(live->framesDrawn(), 2u);
    EXPECT_EQ(backend->presents, 1) << "the same picture is not presented again";

    env.advance(1);
    ++work;
    shade = 7;
    turn();
    EXPECT_EQ(backend->presents, 2);
    EXPECT_EQ(live->framesPresented(), 2u);

    // The desktop lost the window's content: the same picture goes again.
    env.advance(1);
    backend->queued.push_back(event(WindowEvent::Kind::exposed));
    turn();
    EXPECT_EQ(backend->presents, 3);
}

// A frame is told from the last by a hash of its pixels, read in four
// interleaved lanes of 8 bytes, a row's last bytes one by one: one byte
// changed in any of them is a new frame.
TEST_F(LiveWindowTest, AChangeAtAnyOnePixelIsPresented) {
    turn();
    const std::size_t row = std::size_t(backend->windowSize.width * backend->pixelsPerPoint) * 4;
    ASSERT_NE(row % 32, 0u) << "the row has no bytes read one by one";
    for (std::size_t byte : {std::size_t(0), std::size_t(8), std::size_t(16), std::size_t(24), std::size_t(32 + 17),
                             row - 3, row * 1000 + 24, backend->pixels.size() - 2}) {
        SCOPED_TRACE(byte);
        const int presents = backend->presents;
        env.advance(1);
        ++work;
        at = byte;
        ++shade;
        turn();
        EXPECT_EQ(backend->presents, presents + 1);
    }
}

// A click the desktop sent while a frame went out is read off the
// descriptor with the frame: the loop must not sleep on it.
TEST_F(LiveWindowTest, EventsReadWhileDrawingAreTakenWithoutWaiting) {
    turn();
    env.advance(1);
    backend->arriveWithPresent.push_back(event(WindowEvent::Kind::pointerDown));
    ++work;
    shade = 9;
    EXPECT_EQ(turn(), 0) << "the loop would sleep with a click waiting";
    EXPECT_EQ(backend->queued.size(), 1u);
    env.advance(1);
    turn();
    EXPECT_TRUE(backend->queued.empty()) << "the click was not taken";
}

// A press that changed no pixel presents nothing: the release's changed
// frame right after it need not wait a display frame.
TEST_F(LiveWindowTest, AFrameThatShowedNothingNewHoldsBackNone) {
    turn();
    env.advance(1);
    ++work;
    turn();
    EXPECT_EQ(backend->presents, 1) << "the same picture went out again";
    ++work;
    shade = 5;
    EXPECT_EQ(turn(), -1);
    EXPECT_EQ(backend->presents, 2) << "the changed frame waited behind one that showed nothing";
}

// A press on a button dragged out of the window and released there, the
// release seen or gone to another window unseen: once the pointer is back
// without the button, no touch is left in progress and nothing was tapped.
TEST_F(LiveWindowTest, APressReleasedOutsideLeavesNoTouchOnceThePointerIsBack) {
    auto button = std::make_shared<UIButton>(CGRect(20, 20, 100, 44));
    int taps = 0;
    button->addAction([&](UIControl&) { ++taps; }, UIControlEventTouchUpInside);
    window->addSubview(button);
    const CGPoint inside{60, 40}, outside{60, 900};
    for (bool releaseSeen : {true, false}) {
        SCOPED_TRACE(releaseSeen ? "release seen" : "release lost");
        MainButton mouse;
        mouse.button(true, inside, backend->queued);
        mouse.motion(true, outside, backend->queued);
        if (releaseSeen) mouse.button(false, outside, backend->queued);
        turn();
        EXPECT_EQ(window->activeTouches().empty(), releaseSeen);
        mouse.motion(false, inside, backend->queued);
        env.advance(1);
        turn();
        EXPECT_TRUE(window->activeTouches().empty()) << "a touch stays in progress";
        EXPECT_EQ(taps, 0);
    }
}

TEST_F(LiveWindowTest, AnAnimationIsDrawnAtTheDisplayRateUntilItEnds) {
    turn();
    auto view = std::make_shared<UIView>(CGRect(0, 0, 10, 10));
    window->addSubview(view);
    UIView::animate(0.5, [&] { view->setAlpha(0.2); });
    ++work;
    EXPECT_NEAR(turn(), 1 / 60.0, 1e-9) << "the next frame is a display frame away";
    const auto drawn = live->framesDrawn();
    EXPECT_NEAR(turn(), 1 / 60.0, 1e-9) << "too early for another frame";
    EXPECT_EQ(live->framesDrawn(), drawn);
    env.advance(1 / 60.0);
    turn();
    EXPECT_EQ(live->framesDrawn(), drawn + 1);
    env.advance(1);
    turn();
    EXPECT_EQ(turn(), -1) << "the animation ended";
}

// A tab's new screen fades in from nothing over the old one: its frames are
// drawn from the first, not only once the fade has ended.
TEST_F(LiveWindowTest, AFadeInFromNothingIsDrawnFrameByFrame) {
    turn();
    env.advance(1);
    auto old = std::make_shared<UIView>(window->bounds());
    old->setBackgroundColor(UIColor::rgba(1, 1, 1, 1));
    window->addSubview(old);
    auto fresh = std::make_shared<UIView>(window->bounds());
    fresh->setBackgroundColor(UIColor::rgba(0, 0, 1, 1));
    fresh->setAlpha(0);
    window->addSubview(fresh);
    UIView::animate(0.3, [&] { fresh->setAlpha(1); });
    ++work;
    // The loop sleeps as long as the window asks: each frame of the fade must ask for the next.
    const auto drawn = live->framesDrawn();
    for (int frame = 0; frame < 6; ++frame) {
        const double wait = turn();
        ASSERT_NEAR(wait, 1 / 60.0, 1e-9) << "frame " << frame << " of the fade asked for no next one";
        env.advance(wait);
    }
    EXPECT_EQ(live->framesDrawn(), drawn + 6) << "the fade was not drawn at the display's rate";
}

// The new tab's first frame slow to draw (its screen laid out and drawn for
// the first time, a busy machine): the fade once ran on meanwhile and showed
// no frame of itself. It begins once the first frame that shows it is out.
TEST_F(LiveWindowTest, AFadeBeginsWithTheFirstFrameThatShowsIt) {
    turn();
    env.advance(1);
    auto fresh = std::make_shared<UIView>(window->bounds());
    fresh->setAlpha(0);
    window->addSubview(fresh);
    bool ended = false;
    UIView::animate(0.3, [&] { fresh->setAlpha(1); }, [&](bool) { ended = true; });
    ++work;
    double firstShown = -1;
    painting = [&] {
        firstShown = fresh->presentationAlpha();
        env.advance(0.5);  // the frame takes this long
    };
    turn();
    EXPECT_EQ(firstShown, 0) << "the first frame showed the fade under way";
    EXPECT_FALSE(ended) << "the fade ended while its first frame was drawn";
    std::vector<double> shown;
    while (!ended && shown.size() < 60) {
        env.advance(1 / 60.0);
        turn();
        shown.push_back(fresh->presentationAlpha());
    }
    EXPECT_GE(std::count_if(shown.begin(), shown.end(), [](double alpha) { return alpha > 0 && alpha < 1; }), 15)
        << "the fade was not drawn frame by frame";
    EXPECT_TRUE(ended);
}

TEST_F(LiveWindowTest, AnAnimationUnderAnOpaqueScreenDrawsNothing) {
    turn();
    auto below = std::make_shared<UIView>(CGRect(0, 0, 10, 10));
    window->addSubview(below);
    UIView::animate(5, [&] { below->setAlpha(0.2); });
    auto screen = std::make_shared<UIView>(window->bounds());
    screen->setBackgroundColor(UIColor::rgba(1, 1, 1, 1));
    window->addSubview(screen);
    ++work;
    turn();
    env.advance(1);
    EXPECT_EQ(turn(), -1) << "what is covered cannot be seen moving";
    screen->setBackgroundColor(UIColor::rgba(1, 1, 1, 0.5));
    ++work;
    EXPECT_GT(turn(), 0) << "a translucent screen shows it";
}

TEST_F(LiveWindowTest, TheWindowsSizeIsTheScreensWithAPhonesSafeArea) {
    EXPECT_EQ(window->bounds().size, (CGSize{393, 852}));
    EXPECT_EQ(UIScreen::main().bounds().size, (CGSize{393, 852}));
    EXPECT_EQ(window->windowSafeAreaInsets(), (UIEdgeInsets{59, 0, 34, 0}));
    backend->queued.push_back(event(WindowEvent::Kind::resized, {375, 667}));
    backend->queued.push_back(event(WindowEvent::Kind::resized, {380, 700}));
    turn();
    EXPECT_EQ(window->bounds().size, (CGSize{380, 700})) << "the last of a burst of resizes";
    EXPECT_EQ(UIScreen::main().bounds().size, (CGSize{380, 700}));
    EXPECT_EQ(window->windowSafeAreaInsets(), (UIEdgeInsets{20, 0, 0, 0})) << "a shorter phone has a home button";
}

TEST_F(LiveWindowTest, TheDesktopClipboardGetsWhatTheAppCopiesAndTheWindowsCloseQuits) {
    turn();
    UIPasteboard::general().string = "7f3a-user";
    ++work;
    turn();
    EXPECT_EQ(backend->clipboard, "7f3a-user");

    backend->queued.push_back(event(WindowEvent::Kind::closed));
    turn();
    EXPECT_EQ(closes, 1);
}

TEST_F(LiveWindowTest, TheInputMethodIsOnWhileAFieldEdits) {
    auto field = std::make_shared<UITextField>(CGRect(10, 20, 200, 30));
    window->addSubview(field);
    turn();
    EXPECT_EQ(backend->typing, std::nullopt);
    field->becomeFirstResponder();
    ++work;
    turn();
    EXPECT_EQ(backend->typing, (CGRect(10, 20, 200, 30)));
    field->resignFirstResponder();
    ++work;
    turn();
    EXPECT_EQ(backend->typing, std::nullopt);
}
