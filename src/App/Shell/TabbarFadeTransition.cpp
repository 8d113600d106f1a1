#include "App/Shell/TabbarFadeTransition.h"

#include "uikit/UITabBarController.h"

void TabbarFadeTransition::animateTransition(UIViewControllerContextTransitioning& context) {
    auto from = context.fromView();
    auto to = context.toView();
    if (!from || !to) {
        context.completeTransition(true);
        return;
    }
    to->setFrame(from->frame());
    to->setAlpha(0);
    from->setAlpha(1);
    context.containerView()->addSubview(from);
    context.containerView()->addSubview(to);
    // The tab bar controller owns the context; holding the controller keeps it
    // alive until the fade ends.
    auto* running = &context;
    auto owner = context.toViewController() ? context.toViewController()->tabBarController() : nullptr;
    UIView::animate(0.3, [to] { to->setAlpha(1); }, [running, owner](bool finished) { running->completeTransition(finished); });
}
