/*
 * Alert and blur helpers for any screen. showAlert dims the screen with a blur that its single OK
 * button fades out again. showActionAlert presents at once and reports the tapped button's
 * position. Both blur functions find the blur view by blurViewTag.
 */
#include "App/UIViewControllerExtension.h"

#include "foundation/DispatchQueue.h"
#include "uikit/UIVisualEffectView.h"

void showAlert(UIViewController& controller, const std::optional<std::string>& title, const std::optional<std::string>& message) {
    // The strong reference keeps the screen alive until the queued block runs, even if it is
    // dismissed in the meantime.
    auto self = std::static_pointer_cast<UIViewController>(controller.shared_from_this());
    DispatchQueue::main().async([self, title, message] {
        addBlur(*self);
        auto alert = std::make_shared<UIAlertController>(title, message, UIAlertControllerStyle::alert);
        // The OK action holds the screen weakly, so the alert does not keep it alive; if the
        // screen is gone by the time of the tap, no blur is removed.
        std::weak_ptr<UIViewController> weakSelf = self;
        alert->addAction(std::make_shared<UIAlertAction>("OK", UIAlertActionStyle::defaultStyle, [weakSelf](UIAlertAction&) {
            if (auto screen = weakSelf.lock()) removeBlur(*screen);
        }));
        self->present(alert, true);
    });
}

void showActionAlert(UIViewController& controller, const std::string& title, const std::string& message, UIAlertControllerStyle style,
                     const std::vector<AlertButton>& buttons, std::function<void(int)> handler) {
    auto alert = std::make_shared<UIAlertController>(title, message, style);
    for (size_t i = 0; i < buttons.size(); ++i) {
        // Indexes follow the order of buttons: with buttons {Cancel, Delete}, tapping Delete calls
        // handler(1). With an empty handler, taps do nothing.
        int index = int(i);
        alert->addAction(std::make_shared<UIAlertAction>(buttons[i].text, buttons[i].type, [handler, index](UIAlertAction&) {
            if (handler) handler(index);
        }));
    }
    controller.present(alert, true);
}

void addBlur(UIViewController& controller, const std::shared_ptr<UIView>& container) {
    auto view = controller.view();
    auto blur = std::make_shared<UIVisualEffectView>(UIBlurEffect{UIBlurEffectStyle::systemUltraThinMaterial});
    blur->setFrame(view->bounds());
    blur->setTag(blurViewTag);
    blur->setAlpha(0);
    (container ? container : view)->addSubview(blur);
    UIView::animate(0.2, [blur] { blur->setAlpha(0.97); });
}

void removeBlur(UIViewController& controller) {
    auto view = controller.viewIfLoaded();
    // viewIfLoaded avoids loading a view just to look for a blur in it.
    auto blur = view ? view->viewWithTag(blurViewTag) : nullptr;
    if (!blur) return;
    UIView::animate(0.7, [blur] { blur->setAlpha(0); }, [blur](bool) { blur->removeFromSuperview(); });
}
