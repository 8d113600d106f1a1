#pragma once

#include <memory>
#include <optional>

#include "uikit/UIColor.h"
#include "uikit/UIGestureRecognizer.h"
#include "uikit/UINavigationController.h"

// The navigation container of each tab. It is its own delegate, and the
// delegate of its swipe-back, which it refuses on the root screen and while
// a push is still animating.
class NavigationVC : public UINavigationController,
                     public UINavigationControllerDelegate,
                     public UIGestureRecognizerDelegate {
public:
    using super = UINavigationController;

    // The only way to make one in code.
    static std::shared_ptr<NavigationVC> make(const std::shared_ptr<UIViewController>& root, bool prefersLargeTitles,
                                              std::optional<UIColor> background);
    // For layout files; the delegate is set when the view loads.
    NavigationVC() = default;

    // True from a push until the pushed screen is reported shown.
    bool duringPushAnimation = false;

    void viewDidLoad() override;
    void pushViewController(const Ptr& controller, bool animated) override;
    void didShow(UINavigationController& navigationController, const std::shared_ptr<UIViewController>&, bool) override;
    bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;

private:
    explicit NavigationVC(const Ptr& root) : UINavigationController(root) {}
    void becomeOwnDelegate();
};
