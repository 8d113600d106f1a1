// The app in a real window under Xvfb: a person's mouse, wheel and keys
// through the X server, what the window shows captured from the X server and
// compared with the renderer's picture of the same tree, the state read
// through the control socket's dump.
#include <cairo.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <set>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "desktop/DesktopDriver.h"
#include "desktop/VirtualDisplay.h"
#include "e2e/shell/AppEndToEnd.h"
#include "render/RenderedImage.h"
#include "snapshot/ImageComparison.h"
#include "Storage/UserDefaultsHelper.h"
#include "support/TextFiles.h"

namespace {
constexpr double scale = 2;  // the desktop's, from Xft.dpi

// Where the shown view whose dump line has this text lies in the window,
// from the dump: frames are in their superview's coordinates, scroll views
// shift their subviews by their offset. The last match is the frontmost.
std::optional<CGRect> locateLine(const std::string& dump, const std::string& text) {
    static const std::regex frame(R"(frame=\(([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+)\))");
    static const std::regex offset(R"( offset=\(([-\d.]+),([-\d.]+)\))");
    struct Level {
        std::size_t depth;
        CGPoint origin;  // where the view's content (0,0) lies in the window
        bool hidden;
    };
    std::vector<Level> stack;
    std::optional<CGRect> found;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        // A line without a frame carries on a text of several lines.
        std::smatch f;
        if (!std::regex_search(line, f, frame)) continue;
        const std::size_t depth = line.find_first_not_of(' ') / 2;
        while (!stack.empty() && stack.back().depth >= depth) stack.pop_back();
        CGPoint parent = stack.empty() ? CGPoint{} : stack.back().origin;
        const bool hidden = (!stack.empty() && stack.back().hidden) || line.find(" hidden=true") != std::string::npos;
        const CGRect rect(parent.x + std::stod(f[1]), parent.y + std::stod(f[2]), std::stod(f[3]), std::stod(f[4]));
        CGPoint content = rect.origin;
        if (std::smatch o; std::regex_search(line, o, offset)) content = CGPoint{content.x - std::stod(o[1]), content.y - std::stod(o[2])};
        stack.push_back({depth, content, hidden});
        if (!hidden && (line + " ").find(text) != std::string::npos) found = rect;
    }
    return found;
}

std::optional<CGRect> locate(const std::string& dump, const std::string& identifier) {
    return locateLine(dump, " id=" + identifier + " ");
}

// The value of a quoted field on the dump line of the view with this identifier.
std::string quoted(const std::string& dump, const std::string& identifier, const std::string& field) {
    const auto line = dump.find(" id=" + identifier + " ");
    if (line == std::string::npos) return "";
    const auto start = dump.find(field + "=\"", line);
    if (start == std::string::npos) return "";
    const auto from = start + field.size() + 2;
    return dump.substr(from, dump.find('"', from) - from);
}

// Polls what another process does, up to a deadline. Between looks the test
// sleeps a little: spinning would take a core from the app it waits for.
bool until(const std::function<bool()>& done, double seconds = 20, double every = 0.01) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::duration<double>(every));
    }
    return true;
}

CGPoint centre(const CGRect& rect) { return CGPoint{rect.midX(), rect.midY()}; }

// The renderer's picture over black, as the window shows where nothing draws.
RenderedImage overBlack(const RenderedImage& picture) {
    RenderedImage out(picture.width(), picture.height());
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(out.surface()));
    const int stride = cairo_image_surface_get_stride(out.surface()) / 4;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const Pixel p = picture.pixel(x, y);
            auto over = [&](uint8_t c) { return std::uint32_t(c * p.alpha / 255); };
            data[y * stride + x] = 0xff000000u | over(p.red) << 16 | over(p.green) << 8 | over(p.blue);
        }
    cairo_surface_mark_dirty(out.surface());
    return out;
}
}  // namespace

class WindowTest : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        ASSERT_TRUE(display.started()) << "Xvfb did not start";
        desktop = std::make_unique<DesktopDriver>(display.name());
        ASSERT_TRUE(desktop->connected());
        // A HiDPI desktop: the window draws two pixels per point.
        desktop->setResources("Xft.dpi:\t192\n");
        desktop->setScale(scale);
    }
    void TearDown() override {
        if (app && client.isConnected()) client.quit();
        client.close();
        if (app) app->exitStatus(20);
        app.reset();
        desktop.reset();
        AppEndToEnd::TearDown();
    }

    // corvel-vpn started on the virtual display, as a person starts it: no arguments.
    void launch() {
        setenv("DISPLAY", display.name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        app = std::make_unique<ChildProcess>(CORVEL_APP_PATH, env.root() / "app-output.txt");
        unsetenv("DISPLAY");
        ASSERT_TRUE(app->started());
    }

    // Launched, its control socket answering and its window shown.
    void startWindowed() {
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(connectWhenListening(client, 30)) << readText(env.root() / "app-output.txt");
        ASSERT_TRUE(desktop->findWindow("Corvel VPN")) << "no window titled Corvel VPN";
    }

    // A returning user's app, at the tab bar.
    void startWindowedAtHome() {
        UserDefaultsHelper::shared().setPrivacyShowed(true);
        UserDefaultsHelper::shared().setOnboardingFinished(true);
        startWindowed();
        ASSERT_TRUE(waitFor("MainTabBarVC"));
        settle();
    }

    // Until the screen rests and the window has drawn a frame since: frames
    // come at most at the display's rate, so the one showing the resting
    // screen may follow the answer. The request for the count is work on the
    // app's loop, which draws a frame after it; one unchanged is not
    // presented, as the window shows it already.
    void settle() {
        ASSERT_TRUE(client.request({{"cmd", "settle"}, {"timeout", 20}}, 25)) << client.lastError();
        const auto before = client.frames();
        ASSERT_TRUE(before) << client.lastError();
        ASSERT_TRUE(until([&] {
            const auto now = client.frames();
            return now && now->drawn > before->drawn;
        })) << "no frame drawn";
    }

    CGPoint at(const std::string& identifier) {
        auto dump = client.dump();
        auto rect = dump ? locate(*dump, identifier) : std::nullopt;
        EXPECT_TRUE(rect) << identifier << " is not shown";
        return rect ? centre(*rect) : CGPoint{};
    }
    void click(const std::string& identifier) { desktop->click(at(identifier)); }
    // Until the field or text box takes typing (a text box's text may run
    // over several lines after the mark) and the window has told the desktop
    // so: keys that come before bring no text.
    bool editing(const std::string& identifier) {
        const bool taken = until([&] {
            auto dump = client.dump();
            auto line = dump ? dump->find(" id=" + identifier + " ") : std::string::npos;
            return line != std::string::npos && dump->substr(line, dump->find('\n', line) - line).find("editing=true") != std::string::npos;
        });
        if (taken) settle();
        return taken;
    }
    // A click into a text field, until it edits and the window takes typing for it.
    void focus(const std::string& identifier) {
        click(identifier);
        ASSERT_TRUE(editing(identifier)) << identifier << " never took the focus";
    }

    // What the X server shows of the window is the renderer's picture of the tree.
    // allowed: the share of pixels that may differ, where an animation plays on.
    void expectWindowShowsTree(const std::string& step, double allowed = 0.0005) {
        settle();
        const auto picture = env.root() / (step + ".png");
        ASSERT_TRUE(client.snapshot(picture)) << client.lastError();
        auto tree = RenderedImage::readPNG(picture);
        auto shown = desktop->capture();
        ASSERT_TRUE(tree) << client.lastError();
        ASSERT_TRUE(shown) << "no capture of a window of " << desktop->windowSize().width << "x" << desktop->windowSize().height;
        auto comparison = ImageComparison::compare(*shown, overBlack(*tree), ImageTolerance{4, allowed});
        if (!comparison.matches) shown->writePNG(env.root() / (step + "-window.png"));
        EXPECT_TRUE(comparison.matches) << step << ": " << comparison.message;
    }

    bool waitFor(const std::string& text, double seconds = 20) { return client.waitFor(text, seconds); }

    VirtualDisplay display{1000, 2000};
    std::unique_ptr<DesktopDriver> desktop;
    std::unique_ptr<ChildProcess> app;
    ControlClient client{ControlServer::defaultSocketPath()};
};

TEST_F(WindowTest, APersonUsesTheAppWithMouseWheelAndKeyboard) {
    service->catalog().setVerificationCode("4821");
    startWindowed();
    EXPECT_EQ(desktop->windowSize(), (CGSize{393 * scale, 852 * scale}));

    // The consent, clicked.
    ASSERT_TRUE(waitFor("privacyOkButton"));
    expectWindowShowsTree("consent");
    click("privacyOkButton");
    ASSERT_TRUE(waitFor("onboardingPageControl pages=3", 30));
    settle();
    // Onboarding's pages turned with the wheel, sideways as a touchpad's two fingers do.
    desktop->wheel(CGPoint{196, 400}, 0, 6);
    ASSERT_TRUE(waitFor("pages=3 current=1")) << *client.dump();
    expectWindowShowsTree("onboarding-scrolled", 0.02);
    click("onboardingSkipButton");
    ASSERT_TRUE(waitFor("MainTabBarVC"));
    expectWindowShowsTree("home");

    // The swipe control dragged to connect: the configuration is refused, so
    // no tunnel starts and the control goes back to off; then dragged back.
    service->fail("server.get.no_auth", ServiceStandIn::Failure::errorEnvelope(500, "server_error"));
    ASSERT_TRUE(waitFor("id=mainStatusControl status=disabled"));
    auto control = locate(*client.dump(), "mainStatusControl");
    ASSERT_TRUE(control);
    const CGPoint start{control->minX() + 30, control->midY()};
    desktop->press(start);
    for (int step = 1; step <= 10; ++step) desktop->moveTo(CGPoint{start.x + 16 * step, start.y});
    desktop->release(CGPoint{start.x + 160, start.y});
    ASSERT_TRUE(until([&] { return !service->requests("server.get.no_auth").empty(); })) << "the drag asked for no configuration";
    ASSERT_TRUE(waitFor("id=mainStatusControl status=disabled", 30)) << *client.dump();
    expectWindowShowsTree("connect-refused");
    ASSERT_TRUE(waitFor("alert.OK"));
    click("alert.OK");
    ASSERT_TRUE(until([&] { return client.dump()->find("alert.OK") == std::string::npos; })) << *client.dump();
    settle();

    // The location list (the stand-in's few locations do not fill it, so
    // onboarding's pages took the wheel above), and Escape back from it.
    click("mainLocationRow");
    ASSERT_TRUE(waitFor("serversTable"));
    expectWindowShowsTree("locations");
    desktop->key("Escape");
    ASSERT_TRUE(until([&] { return client.dump()->find("serversTable") == std::string::npos; })) << *client.dump();
    ASSERT_TRUE(waitFor("id=mainStatusControl"));

    // Sign-in: the e-mail typed, the mailed code pasted from the desktop's clipboard.
    ASSERT_TRUE(client.tapTab(1));
    ASSERT_TRUE(waitFor("settingsSignInButton"));
    settle();
    click("settingsSignInButton");
    ASSERT_TRUE(waitFor("authEmailField"));
    settle();
    focus("authEmailField");
    desktop->type("reader@corvel.test");
    ASSERT_TRUE(waitFor("text=\"reader@corvel.test\"")) << *client.dump();
    expectWindowShowsTree("email-typed");
    click("authSendCodeButton");
    ASSERT_TRUE(waitFor("codeInputViewField1"));
    settle();
    focus("codeInputViewField1");
    desktop->offerClipboard("4821");
    desktop->key("v", true);
    ASSERT_TRUE(waitFor("id=codeInputViewField4 text=\"1\"")) << *client.dump();
    expectWindowShowsTree("code-pasted");
    click("codeCheckButton");
    ASSERT_TRUE(until([&] { return client.dump()->find("authView") == std::string::npos; })) << *client.dump();
    ASSERT_FALSE(service->requests("auth.code").empty());

    // The account screen's copy button puts the account id on the desktop's clipboard.
    ASSERT_TRUE(waitFor("text=\"Account\""));
    settle();
    auto row = locateLine(*client.dump(), "text=\"Account\"");
    ASSERT_TRUE(row);
    desktop->click(centre(*row));
    ASSERT_TRUE(waitFor("accountCopyButton"));
    settle();
    // The field reads "ID: <id>".
    const std::string shown = quoted(*client.dump(), "accountIdField", "text");
    ASSERT_NE(shown.find(": "), std::string::npos) << shown;
    const std::string id = shown.substr(shown.find(": ") + 2);
    click("accountCopyButton");
    std::optional<std::string> copied;
    // The app answers the desktop's request from its loop: a sanitized build on a busy machine may take seconds.
    EXPECT_TRUE(until([&] { return (copied = desktop->readClipboard(5)) == id; }, 30)) << "the clipboard holds " << copied.value_or("nothing");
    // A client that asks and is gone before the answer ends nothing: the app
    // once died of the X error its answer met.
    desktop->abandonClipboardRequest();
    EXPECT_EQ(desktop->readClipboard(), id);
    EXPECT_FALSE(app->exitStatus(0)) << "the app ended";
    EXPECT_TRUE(client.dump()) << client.lastError();
}

namespace {
// The lines of the screen whose dump line names owner, with its subtree,
// without colours (the phones' pictures are taken in either style).
std::string screenLayout(const std::string& dump, const std::string& owner) {
    static const std::regex colours(R"( (background|color|titleColor|tint)=#[0-9A-F]+| border=[^ ]+ #[0-9A-F]+)");
    std::istringstream lines(dump);
    std::string out;
    std::size_t depth = std::string::npos;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (depth != std::string::npos && indent != std::string::npos && indent <= depth) break;
        if (depth == std::string::npos && line.find("[" + owner + " ") == std::string::npos) continue;
        if (depth == std::string::npos) depth = indent;
        out += std::regex_replace(line.substr(depth), colours, "") + "\n";
    }
    return out;
}

bool mapsWindowLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        for (const char* name : {"/libSDL2", "/corvel-window.so", "/libX11"})
            if (line.find(name) != std::string::npos) return true;
    return false;
}
}  // namespace

// The window's size is the screen's: resized to each test phone, the consent
// lays out as that phone's picture of it does.
TEST_F(WindowTest, AResizedWindowLaysOutAsEachPhone) {
    startWindowed();
    ASSERT_TRUE(waitFor("privacyOkButton"));
    for (const auto& [phone, size] : std::vector<std::pair<std::string, CGSize>>{
             {"light_small", {375, 667}}, {"dark_large", {430, 932}}, {"light_middle", {393, 852}}}) {
        SCOPED_TRACE(phone);
        desktop->resize(size);
        const std::string frame = "UIWindow frame=(0,0," + std::to_string(int(size.width)) + "," + std::to_string(int(size.height)) + ")";
        ASSERT_TRUE(waitFor(frame)) << *client.dump();
        settle();
        const auto expected = screenLayout(readText(std::filesystem::path(CORVEL_SNAPSHOTS) / ("shell_privacy_" + phone + ".txt")), "PrivacyVC");
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(screenLayout(*client.dump(), "PrivacyVC"), expected);
        expectWindowShowsTree("resized-" + phone);
    }
}

// Nothing changes: no frame in two seconds. An animation runs: frames come
// at about the display's rate, never faster.
TEST_F(WindowTest, IdleDrawsNothingAndAnAnimationDrawsAtTheDisplayRate) {
    // At scale 1 frames cost a quarter, so a sanitizer build keeps up too.
    desktop->setResources("Xft.dpi:\t96\n");
    startWindowed();
    desktop->setScale(1);
    ASSERT_TRUE(waitFor("privacyOkButton"));
    click("privacyOkButton");
    ASSERT_TRUE(waitFor("onboardingPageControl pages=3", 30));
    settle();
    // Onboarding's animation loops; nobody talks to the app meanwhile.
    const auto firstAt = std::chrono::steady_clock::now();
    auto first = client.frames();
    ASSERT_TRUE(first);
    EXPECT_FALSE(app->exitStatus(1));
    auto later = client.frames();
    ASSERT_TRUE(later);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstAt).count();
    const auto frames = later->presented - first->presented;
    const double rate = double(frames) / seconds;
    std::cout << "frames while onboarding's animation played: " << frames << " in " << seconds << " s\n";
    // Loose below: a sanitizer build draws slower than the display.
    EXPECT_GT(rate, 4) << "the animation was not drawn frame by frame";
    EXPECT_LT(rate, 66) << "frames came faster than the display's 60 a second";

    click("onboardingSkipButton");
    ASSERT_TRUE(waitFor("MainTabBarVC"));
    settle();
    settle();  // a frame still being drawn when the first settle answered is out by now
    auto before = client.frames();
    ASSERT_TRUE(before);
    // Two seconds in which the app may do anything but end.
    EXPECT_FALSE(app->exitStatus(2));
    auto after = client.frames();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->presented, before->presented) << "the idle app presented frames";
    // Work on the main loop (the count's own request, a reply that comes late
    // under a sanitizer) is looked at once and presents nothing unchanged;
    // drawing at the display's rate would be over a hundred frames.
    EXPECT_LT(after->drawn - before->drawn, 10u) << "the idle app drew at the display's rate";
}

// A headless start maps no window library, even with a display there; a
// windowed one does.
TEST_F(WindowTest, OnlyAWindowedStartMapsTheWindowLibraries) {
    setenv("DISPLAY", display.name().c_str(), 1);
    auto headless = std::make_unique<ChildProcess>(CORVEL_APP_PATH, env.root() / "headless.txt", std::vector<std::string>{"--headless"});
    unsetenv("DISPLAY");
    ASSERT_TRUE(connectWhenListening(client, 30));
    ASSERT_TRUE(waitFor("privacyOkButton"));
    EXPECT_FALSE(mapsWindowLibraries(headless->pid()));
    EXPECT_FALSE(client.frames()) << "a headless app counted frames";
    ASSERT_TRUE(client.quit());
    client.close();
    EXPECT_EQ(headless->exitStatus(), 0);

    startWindowed();
    EXPECT_TRUE(mapsWindowLibraries(app->pid()));
    // Its icon is the app's, in the brand's blue.
    auto icon = desktop->icon();
    ASSERT_TRUE(icon);
    icon->writePNG(env.root() / "icon.png");
    EXPECT_EQ(icon->width(), 128);
    EXPECT_EQ(icon->pixel(2, 2), (Pixel{0x2F, 0x6B, 0xFF, 0xFF}));
}

// A display that cannot be reached is said, and the app ends instead of
// running unseen; --headless is the way without a window.
TEST_F(WindowTest, ADisplayThatCannotBeOpenedIsSaid) {
    setenv("DISPLAY", ":65000", 1);
    ChildProcess unseen(CORVEL_APP_PATH, env.root() / "unseen.txt");
    unsetenv("DISPLAY");
    EXPECT_EQ(unseen.exitStatus(), 1);
    const auto said = readText(env.root() / "unseen.txt");
    EXPECT_NE(said.find("no window could be opened"), std::string::npos) << said;
    EXPECT_NE(said.find("--headless"), std::string::npos) << said;
}

// The window appears with its first frame: held still the moment it shows,
// the app shows a drawn splash screen, not a window of one colour.
TEST_F(WindowTest, TheWindowAppearsWithItsFirstFrame) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(desktop->findWindow("Corvel VPN", 30)) << "no window titled Corvel VPN";
    app->signal(SIGSTOP);
    auto shown = desktop->capture();
    app->signal(SIGCONT);
    ASSERT_TRUE(shown);
    shown->writePNG(env.root() / "first-shown.png");
    std::set<std::uint32_t> colours;
    for (int y = 0; y < shown->height(); y += 4)
        for (int x = 0; x < shown->width(); x += 4) {
            const Pixel p = shown->pixel(x, y);
            colours.insert(std::uint32_t(p.red) << 16 | std::uint32_t(p.green) << 8 | p.blue);
        }
    EXPECT_GT(colours.size(), 2u) << "the window showed before its first frame";
    ASSERT_TRUE(connectWhenListening(client, 30));
}

// A click on a tab: the X server shows the other tab's content fading in,
// watched on the screen alone (a request to the app would wake it): the
// first change seen is a frame of the fade, not the new tab whole. The
// click once waited in the display library's queue, read while a frame
// went out, until something woke the app, and the fade drew no frame; on a
// busy machine the fade once ran out while the new tab's first frame was
// drawn.
TEST_F(WindowTest, AClickOnATabShowsTheOtherTabAtOnce) {
    startWindowedAtHome();
    // A column down the middle of the content, which differs between the
    // tabs: a look at it is a small round trip, where the whole content was
    // megabytes that a busy machine took longer to read than a frame shows.
    const CGRect column(196, 120, 1, 560);
    for (int click = 0; click < 20; ++click) {
        SCOPED_TRACE("click " + std::to_string(click));
        settle();
        const auto before = desktop->pixels(column);
        ASSERT_FALSE(before.empty());
        const bool toSettings = client.dump()->find("selected=0") != std::string::npos;
        const auto framesBefore = client.frames();
        ASSERT_TRUE(framesBefore) << client.lastError();
        desktop->click(CGPoint{393 * (toSettings ? 0.75 : 0.25), 852 - 50});
        // Looked at every 2 ms, as the window benchmark looks: back to back
        // took the cores the app needed to draw the fade.
        std::vector<std::uint32_t> seen;
        ASSERT_TRUE(until([&] { return (seen = desktop->pixels(column)) != before; }, 5, 0.002)) << "the other tab never showed";
        settle();
        const auto framesAfter = client.frames();
        ASSERT_TRUE(framesAfter) << client.lastError();
        // The app's own count tells whether it drew the fade or the look missed it.
        EXPECT_TRUE(seen != desktop->pixels(column)) << "the fade drew no frame: the new tab showed only whole (the app presented "
                                                     << framesAfter->presented - framesBefore->presented << " frames for the switch)";
    }
}

// A press on a tab dragged out of the window and released there ends the
// touch: no tap, and the clicks after it are clicks (the desktop once
// delivered the first for no window, clamped to its edge, and lost the
// second). The press comes with the pointer's entry, which the app reads
// after both: SDL's let-go of the pointer as it reads the entry ends X's
// hold of the press, so the release goes to another window, unseen.
TEST_F(WindowTest, APressReleasedOutsideTheWindowLeavesTheNextClicksWhole) {
    desktop->setResources("Xft.dpi:\t96\n");
    desktop->setScale(1);
    startWindowedAtHome();
    ASSERT_TRUE(waitFor("selected=0")) << *client.dump();
    const CGPoint settingsTab{393 * 0.75, 852 - 50};
    for (int time = 0; time < 2; ++time) {
        // Step by step, as a hand does: the app takes each before the next.
        desktop->press(settingsTab);
        settle();
        desktop->moveTo(CGPoint{settingsTab.x, 852 + 40});
        settle();
        desktop->release(CGPoint{settingsTab.x, 852 + 40});
        settle();
    }
    settle();
    EXPECT_NE(client.dump()->find("selected=0"), std::string::npos) << "a release outside the window tapped the tab";
    // Away from the tab, so a touch left over from a lost release, ended by
    // this click's release, cannot pass for the click.
    click("mainLocationRow");
    EXPECT_TRUE(waitFor("serversTable", 10)) << "the first click after the releases outside was lost";
    settle();
    desktop->key("Escape");
    ASSERT_TRUE(until([&] { return client.dump()->find("serversTable") == std::string::npos; })) << *client.dump();
    settle();
    desktop->click(settingsTab);
    EXPECT_TRUE(waitFor("selected=1", 10)) << "the second click after the releases outside was lost";
}

// The window destroyed by another client (`xdotool windowclose`) ends the
// app as closing it does: at once and with success.
TEST_F(WindowTest, AWindowDestroyedFromOutsideEndsTheApp) {
    startWindowedAtHome();
    desktop->destroyWindow();
    client.close();
    EXPECT_EQ(app->exitStatus(20), 0) << readText(env.root() / "app-output.txt");
    app.reset();
}

// A person's first click counts: in a fresh window on a fresh desktop (no
// window manager) the pointer moved onto the consent's button and clicked
// once the screen rests, start after start, while the machine is busy, and
// only the screen watched: a click read off the socket while a frame went
// out once waited, unseen, for something else to wake the app (1 or 2
// starts in 10 here).
TEST_F(WindowTest, TheFirstClickInAFreshWindowCounts) {
    // Busy neighbours, at the lowest priority so they take only what is spare.
    struct Load {
        std::atomic<bool> busy{true};
        std::vector<std::thread> threads;
        Load() {
            for (int core = 0; core < 2; ++core)
                threads.emplace_back([this] {
                    ::nice(19);
                    while (busy) {
                    }
                });
        }
        ~Load() {
            busy = false;
            for (auto& thread : threads) thread.join();
        }
    } load;
    int lost = 0;
    constexpr int starts = 10;
    for (int start = 0; start < starts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        VirtualDisplay fresh{1000, 2000};
        ASSERT_TRUE(fresh.started());
        DesktopDriver person(fresh.name());
        person.setResources("Xft.dpi:\t192\n");
        person.setScale(scale);
        // A data root of its own: a first start each time.
        const auto root = env.root() / ("fresh-" + std::to_string(start));
        std::filesystem::create_directories(root);
        const std::string home = getenv("CORVEL_HOME");
        setenv("CORVEL_HOME", root.c_str(), 1);
        setenv("DISPLAY", fresh.name().c_str(), 1);
        ChildProcess started(CORVEL_APP_PATH, root / "app-output.txt");
        unsetenv("DISPLAY");
        ControlClient control{ControlServer::defaultSocketPath()};
        setenv("CORVEL_HOME", home.c_str(), 1);
        ASSERT_TRUE(connectWhenListening(control, 30));
        ASSERT_TRUE(person.findWindow("Corvel VPN"));
        ASSERT_TRUE(control.waitFor("privacyOkButton", 20));
        // From beside the window onto the button and a click, sent as the
        // app draws a frame (the one after answering where the button is).
        // Then only the screen is watched: a request to the app would wake
        // it and hide a click it left waiting.
        person.moveTo(CGPoint{-20, -20});
        ASSERT_TRUE(control.request({{"cmd", "settle"}, {"timeout", 20}}, 25)) << control.lastError();
        // Above the button, which its press alone lights up.
        const CGRect screen(0, 0, 393, 300);
        const auto before = person.pixels(screen);
        auto dump = control.dump();
        auto button = dump ? locate(*dump, "privacyOkButton") : std::nullopt;
        ASSERT_TRUE(button);
        ASSERT_GT(button->minY(), screen.maxY());
        person.click(centre(*button));
        if (!until([&] { return person.pixels(screen) != before; }, 5)) ++lost;
        EXPECT_TRUE(control.waitFor("onboardingPageControl", 10));
        control.quit();
        control.close();
        EXPECT_EQ(started.exitStatus(20), 0);
    }
    EXPECT_EQ(lost, 0) << lost << " of " << starts << " first clicks were lost";
}

namespace {
// What a person sees as one character, typed key by key (a key per code
// point), each taken back by one Backspace.
const std::vector<std::pair<std::string, std::string>> wholeCharacters{
    {"a heart", "\u2764\uFE0F"},
    {"a woman at a computer", "\U0001F469\u200D\U0001F4BB"},
    {"a flag", "\U0001F1E9\U0001F1EA"},
    {"a thumb with a skin tone", "\U0001F44D\U0001F3FD"},
    {"a Persian letter with its kasra", "\u0628\u0650"},
};
}  // namespace

// The support ticket as a person at a desktop writes it.
class TicketWindowTest : public WindowTest {
protected:
    // A returning user's app in language, on the ticket's screen.
    void openTicket(const std::string& language) {
        UserDefaultsHelper::shared().setAppLanguage(language);
        ASSERT_NO_FATAL_FAILURE(startWindowedAtHome());
        ASSERT_TRUE(client.tapTab(1));
        ASSERT_TRUE(waitFor("settingsView"));
        settle();
        ASSERT_TRUE(client.selectRow("settingsTable", 2)) << client.lastError();
        settle();
        ASSERT_TRUE(client.selectRow("settingsTable", 1)) << client.lastError();
        ASSERT_TRUE(waitFor("sendRequestView"));
        settle();
    }

    std::string textOf(const std::string& identifier) { return quoted(*client.dump(), identifier, "text"); }
    bool shows(const std::string& identifier, const std::string& text) {
        return until([&] { return textOf(identifier) == text; });
    }
    // Whether the message box, taking typing, is scrolled down.
    bool scrolled() {
        static const std::regex offset(R"( id=ticketMessage offset=\(0,[1-9][\d.]*\) editing=true text=)");
        return std::regex_search(*client.dump(), offset);
    }
    // The message box's pixels, or a band of them from its top.
    std::vector<std::uint32_t> boxPixels(double height = 0) {
        auto box = locate(*client.dump(), "ticketMessage");
        EXPECT_TRUE(box);
        if (!box) return {};
        return desktop->pixels(CGRect(box->minX(), box->minY(), box->width(), height > 0 ? height : box->height()));
    }

    // Clicked, then typed into: the typing goes there, whichever box had it.
    void clickAndType(const std::string& identifier, const std::string& typed, const std::string& other) {
        SCOPED_TRACE(identifier);
        const std::string before = textOf(identifier), untouched = textOf(other);
        ASSERT_NO_FATAL_FAILURE(focus(identifier));
        desktop->type(typed);
        EXPECT_TRUE(shows(identifier, before + typed)) << textOf(identifier);
        EXPECT_EQ(textOf(other), untouched);
    }

    // Lines typed into the message box, then its end, which shows; the wheel
    // takes it back to the start, as it showed while the text was short, and
    // a drag inside it scrolls it on.
    void writeLongMessage(const std::string& line, const std::string& end) {
        ASSERT_NO_FATAL_FAILURE(focus("ticketMessage"));
        std::string message = textOf("ticketMessage");
        std::vector<std::uint32_t> start;
        for (int i = 1; i <= 12; ++i) {
            const std::string typed = line + " " + std::to_string(i) + "\n";
            message += typed;
            desktop->type(typed);
            // Two lines and the empty one after them fit in Persian's taller lines too.
            if (i != 2) continue;
            ASSERT_TRUE(shows("ticketMessage", message)) << textOf("ticketMessage");
            settle();
            start = boxPixels(60);
        }
        ASSERT_TRUE(shows("ticketMessage", message)) << textOf("ticketMessage");
        settle();
        const auto beforeEnd = boxPixels();
        desktop->type(end);
        ASSERT_TRUE(shows("ticketMessage", message + end));
        settle();
        EXPECT_TRUE(scrolled()) << "the box shows its start: " << *client.dump();
        EXPECT_TRUE(boxPixels() != beforeEnd) << "what was typed at the end does not show";
        expectWindowShowsTree("ticket-end");

        const CGPoint middle = at("ticketMessage");
        desktop->wheel(middle, -10);
        ASSERT_TRUE(until([&] { return !scrolled(); })) << *client.dump();
        settle();
        EXPECT_TRUE(boxPixels(60) == start) << "the start does not show as it did";
        expectWindowShowsTree("ticket-start");
        desktop->press(middle);
        for (int step = 1; step <= 8; ++step) desktop->moveTo(CGPoint{middle.x, middle.y - 8 * step});
        desktop->release(CGPoint{middle.x, middle.y - 64});
        EXPECT_TRUE(until([&] { return scrolled(); })) << "the drag did not scroll the box: " << *client.dump();
        EXPECT_EQ(textOf("ticketMessage"), message + end) << "the drag typed";
    }

    // Each character typed into the message box and the e-mail field, then
    // taken back whole by one Backspace.
    void deleteWholeCharacters(const std::vector<std::pair<std::string, std::string>>& characters) {
        for (const std::string identifier : {"ticketMessage", "ticketEmailField"}) {
            ASSERT_NO_FATAL_FAILURE(focus(identifier));
            const std::string before = textOf(identifier);
            for (const auto& [name, character] : characters) {
                SCOPED_TRACE(identifier + ": " + name);
                desktop->type(character);
                ASSERT_TRUE(shows(identifier, before + character)) << textOf(identifier);
                desktop->key("BackSpace");
                EXPECT_TRUE(shows(identifier, before)) << "left behind: " << textOf(identifier);
            }
        }
    }
};

// A click on a box gives it the typing, whichever box had it, as does the
// control socket's tap; the message box shows the end of a long text as it
// is typed, and scrolls back and on; Backspace takes one character as it is
// seen, in the message box and the e-mail field alike.
TEST_F(TicketWindowTest, TheBoxesTakeTypingTheMessageShowsItsEndAndBackspaceTakesWholeCharacters) {
    ASSERT_NO_FATAL_FAILURE(openTicket("en"));
    ASSERT_NO_FATAL_FAILURE(clickAndType("ticketEmailField", "me@example", "ticketMessage"));
    ASSERT_NO_FATAL_FAILURE(clickAndType("ticketMessage", "Hello\n", "ticketEmailField"));
    ASSERT_NO_FATAL_FAILURE(clickAndType("ticketEmailField", ".com", "ticketMessage"));
    ASSERT_TRUE(client.tap("ticketMessage")) << client.lastError();
    EXPECT_TRUE(editing("ticketMessage")) << "corvel-ctl tap gave the message box no typing";
    ASSERT_TRUE(client.tap("ticketEmailField")) << client.lastError();
    ASSERT_TRUE(editing("ticketEmailField"));
    ASSERT_NO_FATAL_FAILURE(writeLongMessage("Line", "END"));
    ASSERT_NO_FATAL_FAILURE(deleteWholeCharacters(wholeCharacters));
}

// The same in Persian, right to left.
TEST_F(TicketWindowTest, InPersianTheMessageShowsItsEndAndBackspaceTakesWholeCharacters) {
    ASSERT_NO_FATAL_FAILURE(openTicket("fa"));
    ASSERT_NO_FATAL_FAILURE(writeLongMessage("\u062E\u0637", "\u067E\u0627\u06CC\u0627\u0646"));
    auto characters = wholeCharacters;
    characters.emplace_back("a Persian letter with its damma", "\u062F\u064F");
    ASSERT_NO_FATAL_FAILURE(deleteWholeCharacters(characters));
}
