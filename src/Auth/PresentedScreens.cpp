/*
 * Closes whatever the window's root controller presents by asking that controller to dismiss.
 */
#include "Auth/PresentedScreens.h"

#include "uikit/UIViewController.h"
#include "uikit/UIWindow.h"

void dismissToWindowRoot(const UIView& view) {
    auto window = view.window();
    auto root = window ? window->rootViewController() : nullptr;
    if (root) root->dismiss(true);
}
