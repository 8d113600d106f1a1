#include <gtest/gtest.h>

#include "ShellScreenTest.h"
#include "render/ViewRenderer.h"
#include "snapshot/SnapshotTester.h"

// Pictures of the shell's screens, each on at least two phones.
class ShellSnapshotTest : public ShellScreenTest {
protected:
    struct Shot {
        const Look& look;
        const TestDevice& device;
    };
    void shoot(const std::string& screen, std::initializer_list<Shot> shots) {
        const auto& openers = screens();
        auto opener = std::find_if(openers.begin(), openers.end(), [&](const Opener& o) { return o.name == screen; });
        ASSERT_NE(opener, openers.end()) << screen;
        for (const auto& shot : shots) {
            const std::string name = "shell_" + screen + "_" + shot.look.suffix + "_" + shot.device.name;
            SCOPED_TRACE(name);
            use(shot.look, shot.device);
            auto window = opener->open(*this);
            EXPECT_TRUE(snapshots.verify(*window, name));
        }
    }

    SnapshotTester snapshots;
};

TEST_F(ShellSnapshotTest, SplashShowsItsAnimationAndLoadingTexts) {
    using namespace TestDevices;
    shoot("splash", {{light, small}, {light, middle}, {light, large}, {dark, middle}, {persian, middle}});
}

// Its texts come from the app's own string table, so the language changes nothing.
TEST_F(ShellSnapshotTest, PrivacyConsentScreen) {
    using namespace TestDevices;
    shoot("privacy", {{light, small}, {light, middle}, {dark, large}});
}

// The first slide with its controls, once its animation is set.
TEST_F(ShellSnapshotTest, OnboardingScreen) {
    using namespace TestDevices;
    shoot("onboarding", {{light, small}, {light, middle}, {dark, large}, {persian, middle}});
}

TEST_F(ShellSnapshotTest, SupportTicketForm) {
    using namespace TestDevices;
    shoot("support_ticket", {{light, middle}, {dark, middle}, {persian, middle}});
    shoot("support_ticket_topics", {{light, small}, {dark, middle}, {persian, middle}});
}

TEST_F(ShellSnapshotTest, SupportTicketSent) {
    using namespace TestDevices;
    shoot("support_ticket_sent", {{light, middle}, {dark, middle}, {persian, middle}});
}

TEST_F(ShellSnapshotTest, AboutScreen) {
    using namespace TestDevices;
    shoot("about", {{light, middle}, {dark, large}, {persian, middle}});
}

// The main screen ends where the tab bar begins.
TEST_F(ShellSnapshotTest, TabBarOnTheMainTab) {
    using namespace TestDevices;
    shoot("tabbar_main", {{light, small}, {light, middle}, {dark, large}, {persian, small}, {persian, middle}});
}

// The social row's hint icon stands out from its row in either style: its
// strokes take the row's text colour (a picture's small icon is within the
// snapshot's tolerance, so its contrast is measured).
TEST_F(ShellSnapshotTest, TheSocialHintIconShowsInEitherStyle) {
    const auto& openers = screens();
    auto opener = std::find_if(openers.begin(), openers.end(), [](const Opener& o) { return std::string(o.name) == "tabbar_main"; });
    ASSERT_NE(opener, openers.end());
    for (const Look* look : {&light, &dark}) {
        SCOPED_TRACE(look->suffix);
        use(*look);
        auto window = opener->open(*this);
        window->layoutIfNeeded();
        auto hint = findView(*window, "mainSocialHint");
        ASSERT_TRUE(hint);
        const double scale = 2;
        const auto picture = ViewRenderer(scale).render(*window);
        const CGPoint origin = hint->convert(CGPoint{}, window.get());
        const CGSize size = hint->bounds().size;
        auto luminance = [](const Pixel& p) { return (0.2126 * p.red + 0.7152 * p.green + 0.0722 * p.blue) / 255; };
        const double background = luminance(picture.pixel(int(origin.x * scale) + 1, int(origin.y * scale) + 1));
        double strongest = 0;
        for (int y = int(origin.y * scale); y < int((origin.y + size.height) * scale); ++y)
            for (int x = int(origin.x * scale); x < int((origin.x + size.width) * scale); ++x)
                strongest = std::max(strongest, std::abs(luminance(picture.pixel(x, y)) - background));
        EXPECT_GT(strongest, 0.5) << "the icon's strokes against the row";
    }
}

// Pushed on the main tab over a hidden tab bar, with a free location chosen.
TEST_F(ShellSnapshotTest, LocationList) {
    using namespace TestDevices;
    shoot("servers", {{light, small}, {light, middle}, {dark, small}, {dark, middle}, {persian, small}, {persian, middle}});
}

TEST_F(ShellSnapshotTest, SignInScreen) {
    using namespace TestDevices;
    shoot("signin", {{light, small}, {light, middle}, {dark, middle}, {persian, middle}});
}

TEST_F(ShellSnapshotTest, CodeEntryScreen) {
    using namespace TestDevices;
    shoot("enter_code", {{light, small}, {light, middle}, {dark, middle}, {persian, middle}});
}

TEST_F(ShellSnapshotTest, AccountScreen) {
    using namespace TestDevices;
    shoot("account", {{light, middle}, {dark, middle}, {persian, middle}});
}
