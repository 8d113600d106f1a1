#include "uikit/UIWindow.h"

#include "uikit/UIApplication.h"
#include "uikit/UIControl.h"
#include "uikit/UIGestureRecognizer.h"
#include "uikit/UIScreen.h"

UIWindow::UIWindow() : UIView(UIScreen::main().bounds()) {}

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    if (controller == root_) return;
    auto old = root_;
    bool live = !isHidden() && isKeyWindow();
    if (old) {
        if (live) old->beginAppearanceTransition(false, false);
        if (old->viewIfLoaded() && old->viewIfLoaded()->superview().get() == this) old->viewIfLoaded()->removeFromSuperview();
        if (live) old->endAppearanceTransition();
    }
    root_ = controller;
    if (!controller) return;
    auto view = controller->view();
    view->setFrame(bounds());
    insertSubview(view, 0);
    if (live) {
        controller->beginAppearanceTransition(true, false);
        controller->endAppearanceTransition();
    }
}

void UIWindow::makeKeyAndVisible() {
    setHidden(false);
    auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
    bool wasKey = isKeyWindow();
    UIApplication::shared().registerWindow(self, true);
    if (!wasKey && root_) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

bool UIWindow::isKeyWindow() const { return UIApplication::shared().keyWindow().get() == this; }

bool UIWindow::tap(const CGPoint& point) {
    auto hit = hitTest(point);
    if (!hit) return false;
    for (auto v = hit; v; v = v->superview())
        if (auto control = std::dynamic_pointer_cast<UIControl>(v)) return control->tap();
    std::vector<UITouch> touches{UITouch{point}};
    hit->touchesBegan(touches);
    hit->touchesEnded(touches);
    for (auto v = hit; v; v = v->superview())
        for (auto& recognizer : v->gestureRecognizers())
            if (std::dynamic_pointer_cast<UITapGestureRecognizer>(recognizer)) return recognizer->recognize();
    return true;
}

void UIWindow::describe(DumpFields& fields) const {
    UIView::describe(fields);
    if (isKeyWindow()) fields.emplace_back("key", "true");
}
