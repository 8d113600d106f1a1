#pragma once

#include <algorithm>
#include <functional>

#include "render/RenderedImage.h"
#include "uikit/Geometry.h"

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
