#pragma once

#include <string>

#include "render/RenderedImage.h"

// How far two pictures may differ and still match: text antialiasing varies a
// little between machines, a changed screen does not.
struct ImageTolerance {
    // Largest difference of any channel (0...255) for a pixel to count as equal.
    int channel = 24;
    // Share of pixels (0...1) allowed to differ beyond that.
    double fraction = 0.002;
};

struct ImageComparison {
    bool matches = false;
    long differing = 0;
    long total = 0;
    std::string message;

    // Pixel by pixel; pictures of different sizes never match.
    static ImageComparison compare(const RenderedImage& actual, const RenderedImage& reference, const ImageTolerance& tolerance);
};
