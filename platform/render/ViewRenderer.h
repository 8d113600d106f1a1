#pragma once

#include <filesystem>
#include <optional>

#include "render/RenderedImage.h"
#include "uikit/Geometry.h"

class SubtreeCache;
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
    // With a cache, a view fading in over its siblings and those siblings
    // are put on screen from their pictures of the frame before while they
    // stay the same (a window's frames; the cache outlives the renderer).
    explicit ViewRenderer(double scale = 2, SubtreeCache* cache = nullptr) : scale_(scale), cache_(cache) {}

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
    // cacheable: the view may go on screen from the cache's picture.
    void drawView(cairo_t* cr, const UIView& view, std::optional<CGRect> frame, bool cacheable) const;
    // The view's background, content, subviews and border in its shape.
    void drawBody(cairo_t* cr, const UIView& view, const CGRect& shape) const;
    // False when the view cannot go on screen through a picture (drawn straight then).
    bool drawCached(cairo_t* cr, const UIView& view, const CGRect& shape, double alpha) const;
    void drawSideViews(cairo_t* cr, const UIView& view) const;

    double scale_;
    SubtreeCache* cache_;
    mutable int clips_ = 0;  // clips around the view being drawn
};
