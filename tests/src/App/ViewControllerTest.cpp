/*
 * Tests ViewController, the app's base screen, inside the AppUITest fixture. It covers the back
 * button and pop gesture the screen installs, Persian mirroring of the back arrow, the line logged
 * on each appearance, closing by pop or by dismissal, the timed toast, opening addresses, and the
 * shared busy overlay. Many steps run the test environment's loop or advance its clock, because
 * pushes, presentations and animations complete only then.
 */
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "App/FadePresentTransition.h"
#include "App/ProgressOverlay.h"
#include "App/ViewController.h"
#include "AppUITestFixture.h"
#include "Storage/UserDefaultsHelper.h"
#include "Utility/Logger/LoggerManager.h"
#include "foundation/Paths.h"
#include "uikit/UIBarButtonItem.h"
#include "uikit/UINavigationController.h"
#include "uikit/UITextView.h"

namespace {
// appLogger only gains outputs: each case's data root gets a capture file of its own.
std::vector<std::string> loggedLinesContaining(const std::string& needle) {
    // The set remembers which capture files are already registered, so a later call in the same
    // case reuses that output rather than adding another.
    static std::set<std::string> roots;
    const auto file = Paths::dataRoot() / "app-ui.log";
    if (roots.insert(file.string()).second) appLogger().addFileOutput(file);
    // The logger is flushed before reading, so lines it still buffers reach the file.
    appLogger().flush();
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos) lines.push_back(line);
    return lines;
}
}  // namespace

class ViewControllerTest : public AppUITest {};

TEST_F(ViewControllerTest, OnlyScreensAboveTheRootGetTheBackButtonAndThePopGesture) {
    auto root = std::make_shared<ViewController>();
    auto nav = std::make_shared<UINavigationController>(root);
    auto window = showInWindow(nav);
    EXPECT_EQ(root->navigationItem()->leftBarButtonItem, nullptr);
    // The root does not become the pop gesture's delegate, so the weak reference is empty.
    EXPECT_TRUE(nav->interactivePopGestureRecognizer()->delegate.expired());
    // light() gives the fixture's light value for "Background", which shows the view takes its
    // background from that named colour.
    EXPECT_EQ(root->view()->backgroundColor()->resolved(UIUserInterfaceStyle::light), light("Background"));

    auto second = std::make_shared<ViewController>();
    nav->pushViewController(second, false);
    env.runUntilIdle();
    auto back = second->navigationItem()->leftBarButtonItem;
    ASSERT_TRUE(back);
    EXPECT_EQ(back->target.lock(), nav);
    EXPECT_EQ(back->action, "popViewControllerAnimated:");
    ASSERT_TRUE(back->image);
    // No Persian language is set in this case, so the arrow is not mirrored.
    EXPECT_EQ(back->image->isFlipped(), false);
    EXPECT_EQ(nav->interactivePopGestureRecognizer()->delegate.lock().get(), static_cast<UIGestureRecognizerDelegate*>(second.get()));
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(back->tap());
    // Tapping starts an animated pop, and 0.3 seconds of clock lets it finish, leaving only the
    // root.
    env.advance(0.3);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(ViewControllerTest, BackArrowIsMirroredOnlyForPersianWhenTheImageExists) {
    struct Case {
        std::string language;
        bool image;
        bool mirrored;
    };
    // Mirroring needs both Persian and an image. Without the image the item still exists, but it
    // has no image.
    for (const auto& c : std::vector<Case>{{"fa", true, true}, {"en", true, false}, {"fa", false, false}}) {
        UserDefaultsHelper::shared().setAppLanguage(c.language);
        // The fixture's image lookup reads this flag when the new screen loads.
        hasBackArrow = c.image;
        auto screen = std::make_shared<ViewController>();
        screen->loadViewIfNeeded();  // no navigation controller: still gets the item
        auto item = screen->navigationItem()->leftBarButtonItem;
        ASSERT_TRUE(item);
        // With no navigation controller, the item has no target.
        EXPECT_EQ(item->target.lock(), nullptr);
        EXPECT_EQ(item->image.has_value(), c.image) << c.language;
        if (item->image) {
            EXPECT_EQ(item->image->isFlipped(), c.mirrored) << c.language;
        }
    }
}

TEST_F(ViewControllerTest, EachAppearanceWritesOneOpenedLine) {
    auto before = loggedLinesContaining("App logs: Opened<ViewController: ").size();
    auto root = std::make_shared<ViewController>();
    auto window = showInWindow(root);
    auto modal = std::make_shared<UIViewController>();
    modal->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    root->present(modal, false);
    env.runUntilIdle();
    modal->dismiss(false);
    env.runUntilIdle();
    auto lines = loggedLinesContaining("App logs: Opened<ViewController: ");
    // There are two appearances: the root when the window is shown, and the root again when the
    // full-screen modal is dismissed.
    ASSERT_EQ(lines.size(), before + 2);
    // The line ends with the time reported by the test environment's clock.
    EXPECT_NE(lines.back().find("> - 2024-05-01 10:20:30 +0000"), std::string::npos) << lines.back();
}

TEST_F(ViewControllerTest, CloseScreenPopsInsideANavigationStackWithoutCallingTheCompletion) {
    auto nav = std::make_shared<UINavigationController>(std::make_shared<ViewController>());
    auto window = showInWindow(nav);
    auto pushed = std::make_shared<ViewController>();
    nav->pushViewController(pushed, false);
    env.runUntilIdle();
    int completions = 0;
    pushed->closeScreen(true, [&] { ++completions; });
    EXPECT_EQ(nav->viewControllers().size(), 2u);  // deferred to the main queue
    env.runUntilIdle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // The pop is shown through a fade transition placed on the window's layer.
    EXPECT_TRUE(std::dynamic_pointer_cast<FadePresentTransition>(window->layer().animation(kCATransition)));
    env.advance(1);
    // Inside a navigation stack the completion is never called, even after the clock runs on.
    EXPECT_EQ(completions, 0);
}

TEST_F(ViewControllerTest, CloseScreenWithFadeDismissesWithoutAnimationAndCompletesOnce) {
    auto root = std::make_shared<ViewController>();
    auto window = showInWindow(root);
    auto presented = std::make_shared<ViewController>();
    root->presentWithFade(presented);
    // Presenting is deferred, so nothing is presented until the loop runs.
    EXPECT_EQ(root->presentedViewController(), nullptr);
    env.runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), presented);
    auto fade = std::dynamic_pointer_cast<FadePresentTransition>(window->layer().animation(kCATransition));
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->duration, 0.2);
    EXPECT_EQ(fade->subtype, kCATransitionFromBottom);

    int completions = 0;
    presented->closeScreen(true, [&] { ++completions; });
    env.runUntilIdle();  // no animation: done within this turn of the loop
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    env.advance(1);
    // Advancing the clock does not call the completion a second time.
    EXPECT_EQ(completions, 1);
}

TEST_F(ViewControllerTest, ToastSitsAboveTheBottomAndFadesOnTheClock) {
    auto screen = std::make_shared<ViewController>();
    auto window = showInWindow(screen);
    screen->showToast("Copied");
    std::shared_ptr<UITextView> toast;
    for (auto& v : screen->view()->subviews())
        if (auto t = std::dynamic_pointer_cast<UITextView>(v)) toast = t;
    ASSERT_TRUE(toast);
    // The message is padded with one space on each side.
    EXPECT_EQ(toast->text(), " Copied ");
    // The toast is centred across the 390-wide window at x 195 and sits 150 points above the 844
    // bottom at y 694; its width is three quarters of 390, which is 292.5.
    EXPECT_EQ(toast->center(), (CGPoint{195, 694}));
    EXPECT_DOUBLE_EQ(toast->frame().size.width, 292.5);
    EXPECT_DOUBLE_EQ(toast->layer().cornerRadius, 10);
    EXPECT_FALSE(toast->isScrollEnabled);
    // The toast stays fully opaque for the first second, fades during the second, and is removed
    // from the view by the end of the third.
    env.advance(1.0);
    EXPECT_DOUBLE_EQ(toast->presentationAlpha(), 1.0);
    env.advance(1.0);
    EXPECT_GT(toast->presentationAlpha(), 0.0);
    EXPECT_LT(toast->presentationAlpha(), 1.0);
    env.advance(1.0);
    EXPECT_EQ(toast->superview(), nullptr);
}

TEST_F(ViewControllerTest, OpenUrlHandsValidAddressesToTheSystemAndIgnoresOthers) {
    auto recorder = std::make_shared<RecordingURLOpener>();
    UIApplication::shared().setURLOpener(recorder);
    auto before = loggedLinesContaining("App logs: open URL:").size();
    auto screen = std::make_shared<ViewController>();
    // Text that is not an address is neither opened nor logged.
    screen->openUrl("not a url");
    screen->openUrl("https://example.com/terms");
    ASSERT_EQ(recorder->opened().size(), 1u);
    EXPECT_EQ(recorder->opened()[0].absoluteString(), "https://example.com/terms");
    auto lines = loggedLinesContaining("App logs: open URL:");
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_NE(lines.back().find("open URL:https://example.com/terms - 2024-05-01 10:20:30 +0000"), std::string::npos);
}

// The busy overlay belongs to the screen on view that raised it.
TEST_F(ViewControllerTest, TheBusyOverlayLivesOnlyWhileItsScreenIsOnView) {
    auto& overlay = ProgressOverlay::shared();
    auto first = std::make_shared<ViewController>();
    auto nav = std::make_shared<UINavigationController>(first);
    auto window = showInWindow(nav);
    env.runUntilIdle();

    first->setLoading(true);
    EXPECT_TRUE(overlay.isVisible());
    // Covered, then back on view while still busy.
    auto second = std::make_shared<ViewController>();
    nav->pushViewController(second, false);
    env.runUntilIdle();
    // Once covered, the first screen's overlay is hidden even though that screen is still loading.
    EXPECT_FALSE(overlay.isVisible());
    second->setLoading(true);
    // The covered screen's work ends: the overlay on view is not its own.
    first->setLoading(false);
    // While covered, the first screen's calls do not take the overlay away from the screen on
    // view.
    first->setLoading(true);
    EXPECT_TRUE(overlay.isShownFor(second->view().get()));
    second->setLoading(false);
    nav->popViewController(false);
    env.runUntilIdle();
    // Back on view and still loading, the first screen gets its overlay back.
    EXPECT_TRUE(overlay.isShownFor(first->view().get()));

    // A screen that ends busy takes its overlay along, also one that never
    // disappeared (its window was no longer the key one).
    auto other = showInWindow(std::make_shared<ViewController>());
    // A second window becoming key does not make the first screen disappear, so its overlay stays.
    EXPECT_TRUE(overlay.isShownFor(first->view().get()));
    window->setRootViewController(nullptr);
    nav.reset();
    first.reset();
    second.reset();
    // Once the screens are released while the overlay's owner is still loading, the overlay goes
    // with them.
    env.runUntilIdle();
    EXPECT_FALSE(overlay.isVisible());
}
