/*
 * Holds what one tab shows: an optional title, normal and selected images and badge text, plus an
 * integer tag; the three-argument constructor moves title and both images into place.
 */
#pragma once

#include <optional>
#include <string>

#include "uikit/NSObject.h"
#include "uikit/UIImage.h"

class UITabBarItem : public NSObject {
public:
    using super = NSObject;
    UITabBarItem() = default;
    UITabBarItem(std::optional<std::string> title, std::optional<UIImage> image, std::optional<UIImage> selectedImage)
        : title(std::move(title)), image(std::move(image)), selectedImage(std::move(selectedImage)) {}
    std::optional<std::string> title;
    std::optional<UIImage> image;
    std::optional<UIImage> selectedImage;
    std::optional<std::string> badgeValue;
    int tag = 0;
};
