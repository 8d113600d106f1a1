/*
 * Sets the controller's tab bar item and hands back the same controller, so a tab list can be
 * built inline.
 */
#include "Shell/UIViewControllerTabItem.h"

std::shared_ptr<UIViewController> withTabItem(const std::shared_ptr<UIViewController>& controller, std::optional<UIImage> image,
                                              const std::string& title, std::optional<UIImage> selectedImage) {
    const auto& item = controller->tabBarItem();
    item->image = std::move(image);
    item->title = title;
    item->selectedImage = std::move(selectedImage);
    return controller;
}
