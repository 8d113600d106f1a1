#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uikit/UINavigationItem.h"
#include "uikit/UIResponder.h"
#include "uikit/UITabBarItem.h"
#include "uikit/UIView.h"

class UINavigationController;
class UITabBarController;

enum class UIModalPresentationStyle {
    automatic = -2,
    none = -1,
    fullScreen = 0,
    pageSheet = 1,
    formSheet = 2,
    currentContext = 3,
    custom = 4,
    overFullScreen = 5,
    overCurrentContext = 6,
    popover = 7,
};
enum class UIModalTransitionStyle { coverVertical, flipHorizontal, crossDissolve, partialCurl };

// A screen: it loads its view on first use, runs the life cycle as it comes
// and goes, presents other screens and sits in containers.
class UIViewController : public UIResponder {
public:
    using super = UIResponder;
    using Ptr = std::shared_ptr<UIViewController>;
    using Completion = std::function<void()>;
    // How long an animated push, pop, present or dismiss takes on the clock.
    static constexpr double transitionDuration = 0.3;

    UIViewController() = default;
    // Loads its view from the layout file nibName (none: a plain view).
    explicit UIViewController(std::optional<std::string> nibName) : nibName_(std::move(nibName)) {}

    // The view, loaded (and viewDidLoad run) on first use.
    std::shared_ptr<UIView> view();
    std::shared_ptr<UIView> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }
    void setView(std::shared_ptr<UIView> view);
    const std::optional<std::string>& nibName() const { return nibName_; }
    // Builds the view; by default from the layout file, else a plain view of screen size.
    virtual void loadView();
    // Set by the storyboard loader: builds this scene's view in loadView.
    void setViewBuilder(std::function<void(UIViewController&)> builder) { viewBuilder_ = std::move(builder); }

    // Life cycle.
    virtual void awakeFromNib() {}
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    // Around each layout of the root view, once per pass.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // Containers size their bars and their children's views here, during the
    // root view's layout (after viewWillLayoutSubviews).
    virtual void layoutContainedViews() {}

    enum class Appearance { disappeared, appearing, appeared, disappearing };
    Appearance appearance() const { return appearance_; }
    bool isVisible() const { return appearance_ == Appearance::appeared || appearance_ == Appearance::appearing; }
    // Containers drive their children's life cycle through these two.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // Containment.
    Ptr parent() const { return parent_.lock(); }
    const std::vector<Ptr>& children() const { return children_; }
    void addChild(const Ptr& child);
    void removeFromParent();
    virtual void willMoveToParent(const Ptr&) {}
    virtual void didMoveToParent(const Ptr&) {}
    std::shared_ptr<UINavigationController> navigationController() const;
    std::shared_ptr<UITabBarController> tabBarController() const;

    // Bars.
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const std::shared_ptr<UINavigationItem>& navigationItem();
    const std::shared_ptr<UITabBarItem>& tabBarItem();
    void setTabBarItem(std::shared_ptr<UITabBarItem> item) { tabBarItem_ = std::move(item); }
    bool hidesBottomBarWhenPushed = false;

    // Presentation.
    UIModalPresentationStyle modalPresentationStyle = UIModalPresentationStyle::automatic;
    UIModalTransitionStyle modalTransitionStyle = UIModalTransitionStyle::coverVertical;
    UIUserInterfaceStyle overrideUserInterfaceStyle() const;
    void setOverrideUserInterfaceStyle(UIUserInterfaceStyle style);
    void present(const Ptr& controller, bool animated, Completion completion = {});
    void dismiss(bool animated, Completion completion = {});
    Ptr presentedViewController() const { return presented_; }
    Ptr presentingViewController() const;
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isBeingPresented() const { return beingPresented_; }

    // Touches its view leaves go on to the view's superview.
    std::shared_ptr<UIResponder> nextResponder() const override;

    // Children whose life cycle follows this controller's (the visible ones).
    virtual std::vector<Ptr> appearanceChildren() const { return children_; }

    virtual void describe(DumpFields& fields) const;

protected:
    // Puts child's view into container, filling it.
    static void embed(const std::shared_ptr<UIView>& container, const Ptr& child);

protected:
    void declareConnections(Connections& c) override;

private:
    void finishDismissal(const std::vector<Ptr>& chain, bool coversPresenter, Completion completion);
    Ptr presentationHost();

    std::optional<std::string> nibName_;
    std::function<void(UIViewController&)> viewBuilder_;
    std::shared_ptr<UIView> view_;
    std::optional<std::string> title_;
    std::shared_ptr<UINavigationItem> navigationItem_;
    std::shared_ptr<UITabBarItem> tabBarItem_;
    UIUserInterfaceStyle overrideStyle_ = UIUserInterfaceStyle::unspecified;
    Appearance appearance_ = Appearance::disappeared;
    bool appearanceAnimated_ = false;
    std::weak_ptr<UIViewController> parent_;
    std::vector<Ptr> children_;
    Ptr presented_;
    std::weak_ptr<UIViewController> presenting_;
    bool beingDismissed_ = false;
    bool beingPresented_ = false;
};

// Runs task after an animated transition's duration, or on the next turn of the loop.
void afterTransition(bool animated, std::function<void()> task);
