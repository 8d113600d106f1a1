/*
 * Compares two rendered images pixel by pixel. A pixel differs when any of its four channels is
 * further apart than tolerance.channel. The images match when the number of differing pixels is at
 * most the floor of tolerance.fraction times the pixel count. Images of different sizes return at
 * once with matches false and both counts at zero.
 */
#include "snapshot/ImageComparison.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// The largest absolute difference over red, green, blue and alpha. For example, (10,20,30,255)
// against (40,20,30,255) gives 30, which is over the default 24.
int channelDistance(const Pixel& a, const Pixel& b) {
    return std::max({std::abs(int(a.red) - b.red), std::abs(int(a.green) - b.green), std::abs(int(a.blue) - b.blue), std::abs(int(a.alpha) - b.alpha)});
}
}  // namespace

ImageComparison ImageComparison::compare(const RenderedImage& actual, const RenderedImage& reference,
                                         const ImageTolerance& tolerance) {
    ImageComparison result;
    if (actual.width() != reference.width() || actual.height() != reference.height()) {
        result.message = "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) + " differs from reference " +
                         std::to_string(reference.width()) + "x" + std::to_string(reference.height());
        return result;
    }
    // Widened to long before multiplying, so the count of a large image does not overflow int.
    result.total = long(actual.width()) * actual.height();
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (channelDistance(actual.pixel(x, y), reference.pixel(x, y)) > tolerance.channel) ++result.differing;
    // A 100x100 image at 0.002 allows floor(20) = 20 pixels. A 10x10 image allows floor(0.2) = 0,
    // so a single differing pixel fails it.
    const long allowed = long(std::floor(tolerance.fraction * double(result.total)));
    result.matches = result.differing <= allowed;
    result.message = std::to_string(result.differing) + " of " + std::to_string(result.total) + " pixels differ (" +
                     std::to_string(allowed) + " allowed)";
    return result;
}
