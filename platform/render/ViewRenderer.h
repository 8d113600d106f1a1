#pragma once

#include <filesystem>
#include <optional>

#include "render/RenderedImage.h"
#include "uikit/Geometry.h"

class UIView;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// Draws a view tree as the screen shows it now (presentation frames and
// opacity of running animations) into a picture: backgrounds, corner radii,
// borders, clipping and opacity with cairo, then each view's own content and
// its subviews. It only reads the tree.
class ViewRenderer {
public:
    // scale: pixels per point (2 gives crisp pictures of a phone screen).
    explicit ViewRenderer(double scale = 2) : scale_(scale) {}

    double scale() const { return scale_; }
    // A picture of root's bounds; root's own position is ignored.
    RenderedImage render(const UIView& root) const;
    // Draws root over what target holds, its top left at the target's; a
    // window's frame buffer is drawn into this way, each frame anew.
    void draw(const UIView& root, cairo_surface_t* target) const;
    // Whether drawing root into a picture of width x height pixels sets every
    // pixel, whatever it held (an opaque view fills all of it).
    bool coversOpaquely(const UIView& root, int width, int height) const;
    bool renderPNG(const UIView& root, const std::filesystem::path& file) const;

private:
    // frame: where the view sits in its parent's coordinates (none: its own).
    void drawView(cairo_t* cr, const UIView& view, std::optional<CGRect> frame) const;
    void drawSideViews(cairo_t* cr, const UIView& view) const;

    double scale_;
};
