#pragma once

#include <memory>
#include <vector>

#include "uikit/UITabBar.h"
#include "uikit/UIViewController.h"
#include "uikit/UIViewControllerTransitioning.h"

class UITabBarController;

class UITabBarControllerDelegate {
public:
    virtual ~UITabBarControllerDelegate() = default;
    virtual bool shouldSelect(UITabBarController&, const std::shared_ptr<UIViewController>&) { return true; }
    virtual void didSelect(UITabBarController&, const std::shared_ptr<UIViewController>&) {}
    virtual void didSelectItem(UITabBar&, UITabBarItem&) {}
    virtual std::shared_ptr<UIViewControllerAnimatedTransitioning> animationController(UITabBarController&,
                                                                                    const std::shared_ptr<UIViewController>&,
                                                                                    const std::shared_ptr<UIViewController>&) {
        return nullptr;
    }
};

// Tabs of screens; the selected one is on view above the tab bar.
class UITabBarController : public UIViewController {
public:
    using super = UIViewController;
    // The bar's height above the home indicator; the bar reaches down over it.
    static constexpr double tabBarHeight = 49;

    UITabBarController();

    const std::vector<Ptr>& viewControllers() const { return tabs_; }
    void setViewControllers(const std::vector<Ptr>& controllers, bool animated = false);
    // Setting the index loads the view first (subclasses build their tabs in viewDidLoad).
    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);
    Ptr selectedViewController() const;
    const std::shared_ptr<UITabBar>& tabBar() const { return tabBar_; }
    std::weak_ptr<UITabBarControllerDelegate> delegate;

    // A user tap on tab index: asks the delegate, switches (through its animator), reports.
    bool tapTab(size_t index);

    void viewDidLoad() override;
    void layoutContainedViews() override;
    std::vector<Ptr> appearanceChildren() const override;
    void describe(DumpFields& fields) const override;

private:
    void show(int index, bool byUser);
    void finishRunningTransition();
    bool hidesTabBar() const;
    void syncBar();

    std::vector<Ptr> tabs_;
    int selected_ = 0;
    std::shared_ptr<UITabBar> tabBar_;
    std::shared_ptr<UIView> content_;
    std::shared_ptr<UIViewControllerContextTransitioning> running_;
};
