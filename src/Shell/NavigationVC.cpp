/*
 * Builds each tab's navigation container and guards its swipe-back gesture. make creates the
 * controller, gives bar and view the optional background, and makes it its own delegate;
 * controllers loaded from layout files do the latter in viewDidLoad. pushViewController raises
 * duringPushAnimation, didShow lowers it, and gestureRecognizerShouldBegin reads it.
 */
#include "Shell/NavigationVC.h"

std::shared_ptr<NavigationVC> NavigationVC::make(const std::shared_ptr<UIViewController>& root, bool prefersLargeTitles,
                                                 std::optional<UIColor> background) {
    // The constructor is private, so make uses new. The shared_ptr must own the controller before
    // becomeOwnDelegate calls shared_from_this.
    auto controller = std::shared_ptr<NavigationVC>(new NavigationVC(root));
    controller->navigationBar()->prefersLargeTitles = prefersLargeTitles;
    controller->navigationBar()->setBackgroundColor(background);
    controller->view()->setBackgroundColor(background);
    controller->becomeOwnDelegate();
    return controller;
}

void NavigationVC::becomeOwnDelegate() {
    delegate = std::static_pointer_cast<NavigationVC>(shared_from_this());
}

void NavigationVC::viewDidLoad() {
    UINavigationController::viewDidLoad();
    if (!delegate.lock()) becomeOwnDelegate();
    interactivePopGestureRecognizer()->delegate = std::static_pointer_cast<NavigationVC>(shared_from_this());
}

void NavigationVC::pushViewController(const Ptr& controller, bool animated) {
    duringPushAnimation = true;
    UINavigationController::pushViewController(controller, animated);
}

void NavigationVC::didShow(UINavigationController& navigationController, const std::shared_ptr<UIViewController>&, bool) {
    if (auto* reporting = dynamic_cast<NavigationVC*>(&navigationController)) reporting->duringPushAnimation = false;
}

bool NavigationVC::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
    if (&recognizer != interactivePopGestureRecognizer().get()) return true;
    // With a single screen, a swipe would pop the root.
    if (viewControllers().size() < 2) return false;
    return !duringPushAnimation;
}
