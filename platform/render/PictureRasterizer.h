#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "uikit/Geometry.h"

// Turns a picture from outside (the bytes of a PNG or an SVG) into a PNG no
// larger than a box of pixels, decoded once. A picture that declares more
// than maximumSide pixels a side is refused before it is decoded. It runs in
// the picture process (corvel-picture), never in the app: what a hostile SVG
// costs librsvg is bounded there, by the process's limits and the app's
// deadline, not here.
class PictureRasterizer {
public:
    static constexpr int maximumSide = 4096;

    struct Picture {
        CGSize natural;   // the size the picture declares, in points
        std::string png;  // the picture drawn into the box
    };
    enum class Failure { unreadable, tooLarge };

    // cover: the picture fills the box (cut at its sides) instead of fitting
    // inside it. A PNG is never drawn larger than it is.
    static std::variant<Picture, Failure> rasterize(std::string_view bytes, int boxWidth, int boxHeight, bool cover);
};
