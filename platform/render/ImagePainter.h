#pragma once

#include <memory>
#include <optional>

#include "foundation/AttributedString.h"
#include "render/DecodedImages.h"
#include "uikit/UIImage.h"
#include "uikit/UIView.h"

typedef struct _cairo cairo_t;

// Draws an image's file (SVG through librsvg, PNG through cairo), or the PNG
// it holds in memory, on a cairo context in user units.
class ImagePainter {
public:
    explicit ImagePainter(cairo_t* cr) : cr_(cr) {}

    // Draws image into rect under mode, mirrored when the image says so; a
    // tint paints the image's shape in one colour (template images); an SVG's
    // currentColor is currentColor when given, else black. False when the file
    // cannot be read.
    bool draw(const UIImage& image, const CGRect& rect, UIViewContentMode mode, std::optional<RGBA> tint = std::nullopt,
              std::optional<RGBA> currentColor = std::nullopt);

private:
    // Draws the image looked up for draw (an SVG, else a PNG) at its natural size.
    bool drawDecoded(const std::optional<DecodedImages::Svg>& svg, const std::shared_ptr<cairo_surface_t>& png,
                     const CGSize& natural);

    cairo_t* cr_;
};
