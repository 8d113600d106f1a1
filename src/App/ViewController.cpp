/*
 * Behaviour shared by every screen, driven by the view lifecycle. viewDidLoad sets the background
 * and, for a screen that is not first in its navigation stack, adds a back button. Each appearance
 * logs a line and hides the navigation bar. setLoading keeps a busy flag that the appear and
 * disappear callbacks use to raise and lower the one shared progress overlay, for this screen
 * only. Presenting, closing and toasts run on the main queue or through the window's layer.
 */
#include "App/ViewController.h"

#include "App/FadePresentTransition.h"
#include "App/ProgressOverlay.h"
#include "App/UIViewExtension.h"
#include "App/UIViewControllerExtension.h"
#include "Storage/UserDefaultsHelper.h"
#include "Utility/Logger/Log.h"
#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "uikit/UIApplication.h"
#include "uikit/UIBarButtonItem.h"
#include "uikit/UIFont.h"
#include "uikit/UINavigationController.h"
#include "uikit/UITextView.h"
#include "uikit/UIWindow.h"
#include "uikit/URL.h"

ViewController::~ViewController() {
    // Compared only: the overlay may be shown for this screen's view still.
    const void* owner = viewIfLoaded().get();
    if (!owner) return;
    auto lower = [owner] {
        auto& overlay = ProgressOverlay::shared();
        if (overlay.isShownFor(owner)) overlay.dismiss();
    };
    // The overlay is touched only on the main thread; from any other thread the check is queued
    // there, and the raw pointer is used only for comparison.
    if (isMainThread()) lower();
    else DispatchQueue::main().async(lower);
}

void ViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::named("Background"));

    auto navigation = navigationController();
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    // The first screen of a navigation stack gets no back button and leaves the swipe-back
    // delegate alone.
    if (navigation && !navigation->viewControllers().empty() && navigation->viewControllers().front() == self) return;

    auto arrow = UIImage::named("backArrow");
    // When the app language is "fa", the arrow is mirrored to point the other way.
    if (arrow && UserDefaultsHelper::shared().appLanguage() == "fa") arrow = arrow->withHorizontallyFlippedOrientation();
    navigationItem()->leftBarButtonItem =
        std::make_shared<UIBarButtonItem>(arrow, UIBarButtonItemStyle::plain, navigation, "popViewControllerAnimated:");
    // The swipe back keeps working next to the replaced back button. A container
    // that holds its own swipe-back rule (no swipe from the root, none during
    // a push) keeps it: a screen taking over would answer yes to everything.
    if (!navigation) return;
    auto& swipeBack = navigation->interactivePopGestureRecognizer()->delegate;
    if (!swipeBack.lock()) swipeBack = std::static_pointer_cast<UIGestureRecognizerDelegate>(self);
}

void ViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    Log().print("Opened" + description() + " - " + Date::now().description());
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
}

void ViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    removeBlur(*this);
}

void ViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // A screen that was still busy when it disappeared gets its overlay back.
    if (busy_) raiseOverlay();
}

void ViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    lowerOverlay();
}

void ViewController::setLoading(bool busy) {
    busy_ = busy;
    // While the screen is not visible, only the flag changes; viewDidAppear raises the overlay
    // later.
    if (!busy) lowerOverlay();
    else if (isVisible()) raiseOverlay();
}

void ViewController::raiseOverlay() { showLoading(*view(), true); }

// Only this screen's overlay: another screen may have raised it since.
void ViewController::lowerOverlay() {
    auto root = viewIfLoaded();
    if (root && ProgressOverlay::shared().isShownFor(root.get())) showLoading(*root, false);
}

void ViewController::addFadeTransition() {
    auto view = viewIfLoaded();
    // Without a window nothing is added, and the present or close that follows runs without the
    // fade.
    if (auto window = view ? view->window() : nullptr) window->layer().addAnimation(std::make_shared<FadePresentTransition>(), kCATransition);
}

void ViewController::presentWithFade(const std::shared_ptr<UIViewController>& screen) {
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    // The strong self keeps the screen alive until the queued present runs.
    DispatchQueue::main().async([self, screen] {
        self->addFadeTransition();
        self->present(screen, false);
    });
}

void ViewController::closeScreen(bool fade, std::function<void()> completion) {
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    DispatchQueue::main().async([self, fade, completion = std::move(completion)] {
        if (fade) self->addFadeTransition();
        // Inside a navigation stack the screen is always popped with animation and completion is
        // not called. Only dismissal uses completion, and it is animated only when not fading.
        if (auto navigation = self->navigationController()) {
            navigation->popViewController(true);
            return;
        }
        self->dismiss(!fade, completion);
    });
}

void ViewController::showToast(const std::string& text) {
    auto host = view();
    double w = host->frame().size.width;
    double h = host->frame().size.height;
    // The text view starts at x = w/16, y = h - 150, 3w/4 wide; on a 400 by 800 view that is 300
    // points wide from x 25 at y 650.
    auto toast = std::make_shared<UITextView>(CGRect(w / 16, h - 150, 3 * w / 4, 35));
    toast->setBackgroundColor(UIColor::black().withAlphaComponent(0.8));
    toast->textColor = UIColor::white();
    toast->textAlignment = NSTextAlignment::center;
    toast->setText(" " + text + " ");
    toast->setAlpha(1);
    toast->layer().cornerRadius = 10;
    toast->setClipsToBounds(true);
    toast->font = UIFont::named("Roboto-Regular", 14).value_or(UIFont::systemFont(14));
    toast->setCenter(CGPoint{w / 2, toast->center().y});
    toast->translatesAutoresizingMaskIntoConstraints = true;
    // sizeToFit shrinks the view to its text, so the centre is set again afterwards; on the 400 by
    // 800 view it ends centred at (200, 650).
    toast->sizeToFit();
    toast->isScrollEnabled = false;
    host->addSubview(toast);
    toast->setCenter(CGPoint{w / 2, h - 150});
    // After a 1 second delay it fades out over 2 seconds, then leaves the view hierarchy.
    UIView::animate(2.0, 1.0, UIViewAnimationOptionCurveEaseOut, [toast] { toast->setAlpha(0); },
                    [toast](bool) { toast->removeFromSuperview(); });
}

void ViewController::openUrl(const std::string& address) {
    auto url = URL::fromString(address);
    // Unparsable addresses and non-web schemes return quietly, without a log line.
    if (!url || !url->isWebAddress()) return;
    Log().print("open URL:" + address + " - " + Date::now().description());
    UIApplication::shared().open(*url);
}

void ViewController::backBtnTap(const NSObjectPtr&) {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void ViewController::declareConnections(Connections& c) {
    UIViewController::declareConnections(c);
    // Layout files refer to this action by the name backBtnTap:.
    c.action("backBtnTap:", [this](const NSObjectPtr& sender) { backBtnTap(sender); });
}
