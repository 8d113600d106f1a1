#pragma once

#include <memory>
#include <optional>
#include <string>

#include "uikit/UIImage.h"
#include "uikit/UIViewController.h"

// Dresses controller's tab bar item (image, title, selected image) and returns it.
std::shared_ptr<UIViewController> withTabItem(const std::shared_ptr<UIViewController>& controller, std::optional<UIImage> image,
                                              const std::string& title, std::optional<UIImage> selectedImage);
