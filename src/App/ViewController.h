#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "rx/Disposable.h"
#include "uikit/UIGestureRecognizer.h"
#include "uikit/UIViewController.h"

// Base class of every screen: a dispose bag, the app background, a back
// button pointing the right way for the language, the bar hidden, one
// "Opened" log line per appearance, and the fade, toast and link helpers.
class ViewController : public UIViewController, public UIGestureRecognizerDelegate {
public:
    using super = UIViewController;

    ViewController() = default;
    explicit ViewController(std::optional<std::string> nibName) : UIViewController(std::move(nibName)) {}
    ~ViewController() override;

    // Subscriptions of the screen; they end with it.
    rx::DisposeBag disposeBag;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The app's busy overlay for this screen while busy. It never outlives
    // the screen on view: it goes when the screen disappears or ends, and
    // comes back when the screen appears again still busy.
    void setLoading(bool busy);

    // Later on the main queue: the fade over the window, then presents screen without animation.
    virtual void presentWithFade(const std::shared_ptr<UIViewController>& screen);
    // Later on the main queue: pops (inside a navigation stack) or dismisses this screen.
    virtual void closeScreen(bool fade, std::function<void()> completion = {});
    // A short notice near the bottom of the screen that fades away.
    virtual void showToast(const std::string& text);
    // Hands a link to the system; anything but an absolute http or https
    // address with a host is ignored.
    void openUrl(const std::string& address);
    // Action of back buttons: pops the top screen with animation.
    void backBtnTap(const NSObjectPtr& sender);

protected:
    void declareConnections(Connections& c) override;

private:
    void addFadeTransition();
    void raiseOverlay();
    void lowerOverlay();

    bool busy_ = false;
};
