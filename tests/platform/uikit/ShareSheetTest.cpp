/*
 * Tests the share sheet by presenting it over a host controller, reading what it shows from the
 * text dump, and tapping its buttons by accessibility identifier. Results are checked in the
 * pasteboard, the recording URL opener and the completion flags. SetUp clears the pasteboard,
 * installs the opener and shows the host. share() presents a sheet and lets it settle, and gone()
 * lets a dismissal finish before checking it.
 */
#include <gtest/gtest.h>

#include "UIKitTestFixture.h"
#include "uikit/UIActivityViewController.h"
#include "uikit/UIPasteboard.h"
#include "uikit/URL.h"
#include "uikit/URLOpener.h"
#include "uikit/ViewDump.h"

namespace {
class ShareSheetTest : public UIKitTest {
protected:
    void SetUp() override {
        // The pasteboard is process-wide, so it is cleared before and after each test; otherwise
        // one test's copy could satisfy another's check.
        UIPasteboard::general().string.reset();
        // Installed before any sheet so that "Open Folder" is recorded in opener->opened() instead
        // of opening anything.
        UIApplication::shared().setURLOpener(opener);
        window = showInWindow(host);
        env.runUntilIdle();
    }
    void TearDown() override { UIPasteboard::general().string.reset(); }

    // Presents a sheet with these items and lets it come to rest.
    std::shared_ptr<UIActivityViewController> share(std::vector<std::any> items) {
        auto sheet = std::make_shared<UIActivityViewController>(std::move(items));
        // Appends true after Copy, Copy Path or Open Folder, and false when the sheet is left
        // without an action.
        sheet->completionWithItemsHandler = [this](bool completed) { completions.push_back(completed); };
        host->present(sheet, true);
        env.advance(1);
        return sheet;
    }
    // The centre of the view with this identifier, in the window.
    CGPoint centreOf(const std::string& identifier) {
        // Layout runs first so the frames read below are current.
        window->layoutIfNeeded();
        auto view = find(window, identifier);
        EXPECT_TRUE(view) << identifier;
        if (!view) return {};
        auto b = view->bounds();
        // The bounds' centre is converted into window coordinates, so the point stays right
        // whatever offsets or transforms the ancestors carry.
        return view->convert(CGPoint{b.midX(), b.midY()}, window.get());
    }
    // Depth-first in subview order; the first match wins, and null means no view carries the
    // identifier.
    static std::shared_ptr<UIView> find(const std::shared_ptr<UIView>& view, const std::string& identifier) {
        if (view->accessibilityIdentifier == identifier) return view;
        for (const auto& subview : view->subviews())
            if (auto found = find(subview, identifier)) return found;
        return nullptr;
    }
    // Advances a second so a dismissal animation can finish; true once the host presents nothing.
    bool gone() {
        env.advance(1);
        return !host->presentedViewController();
    }

    std::shared_ptr<RecordingURLOpener> opener = std::make_shared<RecordingURLOpener>();
    std::shared_ptr<UIViewController> host = std::make_shared<UIViewController>();
    std::shared_ptr<UIWindow> window;
    std::vector<bool> completions;
};
}  // namespace

TEST_F(ShareSheetTest, ShowsWhatItSharesAndCopiesItsText) {
    // Dereferenced directly: the string must parse to a URL.
    auto link = *URL::fromString("itms-apps://itunes.apple.com/app/id1?mt=8&action=write-review");
    auto sheet = share({link});
    auto dump = ViewDump::dump(*window);
    EXPECT_NE(dump.find("text=\"" + link.absoluteString() + "\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("actions=[Copy|Cancel]"), std::string::npos) << dump;
    EXPECT_TRUE(host->isVisible()) << "the screen beneath stays";

    EXPECT_TRUE(window->tap(centreOf("share.copy")));
    EXPECT_TRUE(gone());
    EXPECT_EQ(UIPasteboard::general().string, link.absoluteString());
    EXPECT_EQ(completions, std::vector<bool>{true});
}

TEST_F(ShareSheetTest, AFileIsOfferedByItsPathAndFolder) {
    // A file URL shows its path and offers path and folder actions instead of Copy.
    share({URL::fileURL("/data/Documents/openvpn.log")});
    auto dump = ViewDump::dump(*window);
    EXPECT_NE(dump.find("text=\"/data/Documents/openvpn.log\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("actions=[Copy Path|Open Folder|Cancel]"), std::string::npos) << dump;
    EXPECT_TRUE(window->tap(centreOf("share.copyPath")));
    EXPECT_TRUE(gone());
    EXPECT_EQ(UIPasteboard::general().string, "/data/Documents/openvpn.log");

    share({URL::fileURL("/data/Documents/openvpn.log")});
    EXPECT_TRUE(window->tap(centreOf("share.openFolder")));
    EXPECT_TRUE(gone());
    // The folder is the file's parent directory, opened as a file URL.
    EXPECT_EQ(opener->opened(), std::vector<URL>{URL::fileURL("/data/Documents")});
    // Not cleared between the two sheets, so both completions are collected here.
    EXPECT_EQ(completions, (std::vector<bool>{true, true}));
}

// Whatever it shares, the sheet can always be left, and the screen beneath takes touches again.
TEST_F(ShareSheetTest, CancelATapOutsideAndTheBackSwipeEachLeaveIt) {
    const double width = window->bounds().size.width;
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Way> ways{
        {"cancel", [&] { window->tap(centreOf("share.cancel")); }},
        {"a tap outside", [&] { window->tap(CGPoint{width / 2, 120}); }},
        {"the back swipe", [&] { window->drag(CGPoint{2, 400}, CGPoint{width * 0.6, 400}, 0.3); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        completions.clear();
        // A fresh sheet each round, with completions cleared just above, so each way is checked on
        // its own.
        share({std::string("Corvel VPN")});
        // A tap on the card's text is no way out.
        EXPECT_TRUE(window->tap(centreOf("shareItems")));
        env.advance(1);
        ASSERT_TRUE(host->presentedViewController());
        way.leave();
        EXPECT_TRUE(gone());
        EXPECT_EQ(completions, std::vector<bool>{false});
        // After leaving, the screen's middle hit-tests the host's view again, so nothing of the
        // sheet still catches touches.
        EXPECT_EQ(window->hitTest(CGPoint{width / 2, 400}), host->view());
        EXPECT_EQ(UIPasteboard::general().string, std::nullopt);
    }

    // A finger that moves is no tap: a drag down from the card, or from the
    // dimmed screen above it, leaves the sheet as it was.
    completions.clear();
    share({std::string("Corvel VPN")});
    const double height = window->bounds().size.height;
    for (const CGPoint from : {centreOf("shareItems"), CGPoint{width / 2, 120}}) {
        // Drags straight down to 4 points above the window's bottom edge.
        window->drag(from, CGPoint{from.x, height - 4}, 0.3);
        env.advance(1);
        EXPECT_TRUE(host->presentedViewController());
        EXPECT_EQ(completions, std::vector<bool>{});
    }
    window->tap(centreOf("share.cancel"));
    EXPECT_TRUE(gone());

    // Right to left, the back swipe comes from the right edge.
    UIView::appearance<UIView>().semanticContentAttribute = UISemanticContentAttribute::forceRightToLeft;
    share({std::string("Corvel VPN")});
    window->drag(CGPoint{2, 400}, CGPoint{width * 0.6, 400}, 0.3);
    EXPECT_FALSE(gone()) << "from the far edge";
    // Mirrored: the swipe that failed from the left edge works from the right edge toward the
    // left.
    window->drag(CGPoint{width - 2, 400}, CGPoint{width * 0.4, 400}, 0.3);
    EXPECT_TRUE(gone());
}
