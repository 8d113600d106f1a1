#include "Shell/ApplicationMain.h"

#include <csignal>
#include <memory>
#include <thread>

#include <pthread.h>

#include "Shell/AppDelegate.h"
#include "Shell/ShellRegistration.h"
#include "Storage/KeychainService.h"
#include "Storage/LangManager.h"
#include "Utility/Logger/LoggerManager.h"
#include "appcontrol/AppControlTarget.h"
#include "control/ControlServer.h"
#include "foundation/DispatchQueue.h"
#include "foundation/LiveScheduler.h"
#include "foundation/ProcessExit.h"
#include "foundation/Signpost.h"
#include "foundation/StandardOutput.h"
#include "googlesignin/GIDSignIn.h"
#include "net/HTTPSession.h"
#include "net/TransferEngine.h"
#include "render/RendererModule.h"
#include "uikit/UIApplication.h"
#include "uikit/UIImageView.h"
#include "uikit/URLOpener.h"
#include "window/LiveWindow.h"
#include "window/WindowModule.h"

namespace {
// How long a quit waits for global work under way, in real seconds.
constexpr double globalWorkPatience = 0.5;

// SIGINT and SIGTERM are taken by one waiting thread instead of a handler, so
// stopping the loop needs no async-signal-safe tricks.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

// The desktop window over the app's window, as one more source of the main
// loop; none, with why in error, when no window can be opened.
std::shared_ptr<LiveWindow> openWindow(const std::shared_ptr<LiveScheduler>& scheduler, const std::shared_ptr<UIWindow>& window,
                                       std::string* error) {
    auto backend = WindowModule::open({"Corvel VPN", LiveWindow::defaultSize, LiveWindow::minimumSize}, error);
    if (!backend) return nullptr;
    Signpost::mark("window.opened");
    // The app's icon, drawn by the renderer as any image view.
    constexpr int iconSide = 128;
    auto icon = std::make_shared<UIImageView>(UIImage::named("appIcon"));
    icon->setFrame(CGRect(0, 0, iconSide / 2, iconSide / 2));
    std::vector<unsigned char> iconPixels(iconSide * iconSide * 4);
    if (RendererModule::drawInto(*icon, 2, iconPixels.data(), iconSide, iconSide, iconSide * 4))
        backend->setIcon(FrameBuffer{iconPixels.data(), iconSide, iconSide, iconSide * 4});
    std::weak_ptr<LiveScheduler> weakScheduler = scheduler;
    LiveWindow::Hooks hooks{
        [weakScheduler] {
            auto scheduler = weakScheduler.lock();
            return scheduler ? scheduler->mainTasksRun() : 0;
        },
        [](const UIView& root, double scale, const FrameBuffer& buffer) {
            return RendererModule::drawInto(root, scale, buffer.pixels, buffer.width, buffer.height, buffer.stride);
        },
        [weakScheduler] {
            if (auto scheduler = weakScheduler.lock()) scheduler->stop();
        }};
    auto live = std::make_shared<LiveWindow>(std::move(backend), window, std::move(hooks));
    scheduler->addSource(live);
    return live;
}
}  // namespace

int applicationMain(bool windowed) {
    // Blocked before any thread starts, so every thread inherits the mask.
    sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto scheduler = std::make_shared<LiveScheduler>();
    Scheduler::install(scheduler);
    // Replies are read where they are delivered: on the main loop.
    scheduler->addSource(net::TransferEngine::shared().mainLoopSource());
    // Off the main thread while the rest starts up: the keychain answers over
    // D-Bus, so its items (the device id every request carries among them)
    // are fetched now and kept; the network gets ready for the first request,
    // a splash screen's wait away.
    DispatchQueue::global().async([] { KeychainService::prefetch(); });
    DispatchQueue::global().async([] { net::HTTPSession::prepare(); });
    // The splash screen's texts come from the language store, which a first
    // start creates with a few writes to disk: opened now, it is ready sooner.
    DispatchQueue::global().async([] { LangManager::shared(); });
    // A window draws at once: the renderer and its fonts are made ready meanwhile.
    if (windowed) DispatchQueue::global().async([] { RendererModule::prepare(); });

    std::thread signalWaiter([scheduler, signals] {
        int received = 0;
        sigwait(&signals, &received);
        // SIGUSR1 only wakes this thread when the loop ended another way.
        scheduler->stop();
    });

    registerShellUI();
    registerShellRendering();
    RendererModule::installTextMeasurement();
    UIApplication::shared().setURLOpener(std::make_shared<DesktopURLOpener>());
    auto delegate = std::make_shared<AppDelegate>();
    AppDelegate::setShared(delegate);

    auto target = std::make_shared<AppControlTarget>(
        [scheduler] { scheduler->stop(); },
        [](const UIView& window, const std::filesystem::path& file) { return RendererModule::renderPNG(window, file); });
    ControlServer control(target);
    int status = 0;
    DispatchQueue::main().async([delegate, &control, &status, scheduler, target, windowed] {
        delegate->didFinishLaunchingWithOptions();
        std::string error;
        if (windowed) {
            auto live = openWindow(scheduler, delegate->window, &error);
            if (!live) {
                StandardOutput::print("corvel-vpn: no window could be opened (" + error + "); --headless runs without one");
                status = 1;
                scheduler->stop();
                return;
            }
            std::weak_ptr<LiveWindow> weakLive = live;
            target->setFrameCounter([weakLive] {
                auto live = weakLive.lock();
                return live ? ControlFrames{live->framesDrawn(), live->framesPresented(), live->lastFrameSeconds(),
                                            live->lastInputSeconds()}
                            : ControlFrames{};
            });
        }
        if (!control.start(&error)) {
            StandardOutput::print("Control socket unavailable: " + error);
            status = 1;
            scheduler->stop();
            return;
        }
        delegate->applicationDidBecomeActive();
    });
    scheduler->run();

    // A Google sign-in still waiting for the browser ends as cancelled now,
    // its listener closed while everything it uses is still there.
    GIDSignIn::sharedInstance().cancel();
    control.stop();
    pthread_kill(signalWaiter.native_handle(), SIGUSR1);
    signalWaiter.join();
    // Global work still under way (the keychain's first read, a store write)
    // gets a moment to finish while everything it uses is still there. What
    // outlasts it (a large reply's parse) has a result nobody will take: the
    // process ends without it, and without destroying what it may still use.
    if (!scheduler->shutdown(globalWorkPatience)) {
        appLogger().flush();
        ProcessExit::now(status);
    }
    return status;
}
