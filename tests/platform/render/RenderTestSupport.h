#pragma once

#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "render/RenderedImage.h"
#include "snapshot/ImageComparison.h"
#include "uikit/Geometry.h"
#include "uikit/UIColor.h"
#include "uikit/UIView.h"

// The smallest rectangle (in points) holding every pixel that passes keep.
inline CGRect inkBounds(const RenderedImage& image, double scale, const std::function<bool(const Pixel&)>& keep) {
    int minX = image.width(), minY = image.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (keep(image.pixel(x, y))) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    if (maxX < 0) return CGRect();
    return CGRect(minX / scale, minY / scale, (maxX + 1 - minX) / scale, (maxY + 1 - minY) / scale);
}

inline bool isInk(const Pixel& p) { return p.alpha > 64; }

inline bool contains(const CGRect& outer, const CGRect& inner) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() && inner.maxY() <= outer.maxY();
}

// A plain view filled with one colour.
inline std::shared_ptr<UIView> colouredBox(const CGRect& frame, const UIColor& color) {
    auto view = std::make_shared<UIView>(frame);
    view->setBackgroundColor(color);
    return view;
}

// Pixel for pixel, no difference allowed; how many differ in the message.
inline ::testing::AssertionResult samePixels(const RenderedImage& a, const RenderedImage& b) {
    const ImageComparison comparison = ImageComparison::compare(a, b, ImageTolerance{0, 0});
    return (comparison.matches ? ::testing::AssertionSuccess() : ::testing::AssertionFailure()) << comparison.message;
}

// Pixels that differ at all between two pictures (all of them, and one more, when the sizes differ).
inline long differingPixels(const RenderedImage& a, const RenderedImage& b) {
    if (a.width() != b.width() || a.height() != b.height()) return long(a.width()) * a.height() + 1;
    return ImageComparison::compare(a, b, ImageTolerance{0, 1}).differing;
}
