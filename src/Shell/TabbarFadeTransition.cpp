/*
 * Fades the incoming tab view in over the outgoing one for 0.3 seconds, the same time
 * transitionDuration reports.
 */
#include "Shell/TabbarFadeTransition.h"

#include "uikit/UITabBarController.h"

void TabbarFadeTransition::animateTransition(UIViewControllerContextTransitioning& context) {
    auto from = context.fromView();
    auto to = context.toView();
    // Without both views there is nothing to fade, so the transition finishes at once.
    if (!from || !to) {
        context.completeTransition(true);
        return;
    }
    to->setFrame(from->frame());
    to->setAlpha(0);
    from->setAlpha(1);
    context.containerView()->addSubview(from);
    context.containerView()->addSubview(to);
    // Holding the context keeps it alive until the completion block runs.
    auto running = context.shared_from_this();
    UIView::animate(0.3, [to] { to->setAlpha(1); }, [running](bool finished) { running->completeTransition(finished); });
}
