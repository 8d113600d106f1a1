#pragma once

#include <optional>

#include "foundation/AttributedString.h"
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
    // The size the file declares, else the image's own size.
    static CGSize naturalSize(const UIImage& image);

private:
    bool drawFile(const UIImage& image, const CGSize& natural, const std::optional<RGBA>& currentColor);

    cairo_t* cr_;
};
