#include "render/ViewRenderer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>
#include <functional>

#include <cairo.h>

#include "render/ContentPainter.h"
#include "render/DrawnState.h"
#include "render/SubtreeCache.h"
#include "render/RoundedRect.h"
#include "uikit/UITextField.h"
#include "uikit/UIView.h"

RenderedImage ViewRenderer::render(const UIView& root) const {
    UIView::layoutRootIfNeeded(root);
    const CGRect bounds = root.bounds();
    RenderedImage image(int(std::ceil(bounds.width() * scale_)), int(std::ceil(bounds.height() * scale_)));
    draw(root, image.surface());
    return image;
}

bool ViewRenderer::coversOpaquely(const UIView& root, int width, int height) const {
    UIView::layoutRootIfNeeded(root);
    // Opaque rectangles the tree fills (a screen's background over the tab
    // bar's...), in pixels: still, untransformed and unrounded, inside
    // ancestors that are opaque and clip, if at all, to a rectangle. Each
    // pixel fully inside one of them ends up the same whatever it held; one
    // only partly inside (an edge between pixels) would not.
    std::vector<CGRect> opaque;
    const CGRect picture(0, 0, width, height);
    const std::function<void(const UIView&, CGPoint, CGRect)> collect = [&](const UIView& view, CGPoint origin, CGRect clip) {
        if (view.isHidden() || view.presentationAlpha() < 1 || !view.transform().isIdentity() || opaque.size() > 64) return;
        const CALayer& layer = view.layer();
        if (layer.cornerRadius > 0 && layer.masksToBounds) return;
        const CGRect frame = &view == &root ? CGRect(CGPoint{}, root.bounds().size) : view.presentationFrame();
        const CGRect place(origin.x + frame.minX(), origin.y + frame.minY(), frame.width(), frame.height());
        const CGRect pixels(place.minX() * scale_, place.minY() * scale_, place.width() * scale_, place.height() * scale_);
        if (layer.masksToBounds) clip = intersectRect(clip, pixels);
        if (auto background = ContentPainter::backgroundOf(view); background && background->alpha >= 1 && layer.cornerRadius <= 0) {
            const CGRect filled = intersectRect(clip, pixels);
            const auto whole = [](double edge) { return std::abs(edge - std::round(edge)) < 1e-9; };
            if (filled.width() > 0 && filled.height() > 0 && whole(filled.minX()) && whole(filled.minY()) && whole(filled.maxX()) && whole(filled.maxY()))
                opaque.push_back(filled);
        }
        const CGPoint inner{place.minX() - view.bounds().minX(), place.minY() - view.bounds().minY()};
        for (const auto& child : view.subviews()) collect(*child, inner, clip);
    };
    collect(root, CGPoint{}, picture);
    // Every band between two horizontal edges must be covered across its width.
    std::vector<double> edges{0, double(height)};
    for (const auto& rect : opaque) {
        edges.push_back(rect.minY());
        edges.push_back(rect.maxY());
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const double top = edges[i], bottom = edges[i + 1];
        if (bottom <= 0 || top >= height) continue;
        std::vector<std::pair<double, double>> spans;
        for (const auto& rect : opaque)
            if (rect.minY() <= top && rect.maxY() >= bottom) spans.emplace_back(rect.minX(), rect.maxX());
        std::sort(spans.begin(), spans.end());
        double reached = 0;
        for (const auto& [left, right] : spans)
            if (left <= reached) reached = std::max(reached, right);
        if (reached < width) return false;
    }
    return true;
}

void ViewRenderer::draw(const UIView& root, cairo_surface_t* target) const {
    UIView::layoutRootIfNeeded(root);
    if (cache_) cache_->beginFrame();
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, scale_, scale_);
    drawView(cr, root, CGRect(CGPoint{}, root.bounds().size), false);
    cairo_destroy(cr);
    if (cache_) cache_->endFrame();
}

bool ViewRenderer::renderPNG(const UIView& root, const std::filesystem::path& file) const { return render(root).writePNG(file); }

void ViewRenderer::drawView(cairo_t* cr, const UIView& view, std::optional<CGRect> frame, bool cacheable) const {
    const double alpha = view.presentationAlpha();
    if (view.isHidden() || alpha < UIView::invisibleAlpha) return;
    const CGRect place = frame.value_or(view.presentationFrame());
    const CGRect shape(0, 0, place.width(), place.height());

    cairo_save(cr);
    cairo_translate(cr, place.minX(), place.minY());
    if (const CGAffineTransform& t = view.transform(); !t.isIdentity()) {
        // About the view's centre, as the toolkit maps points.
        cairo_translate(cr, place.width() / 2, place.height() / 2);
        cairo_matrix_t matrix;
        cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
        cairo_transform(cr, &matrix);
        cairo_translate(cr, -place.width() / 2, -place.height() / 2);
    }
    if (!cacheable || !drawCached(cr, view, shape, alpha)) {
        const bool translucent = alpha < 1;
        if (translucent) cairo_push_group(cr);
        drawBody(cr, view, shape);
        if (translucent) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, alpha);
        }
    }
    cairo_restore(cr);
}

void ViewRenderer::drawBody(cairo_t* cr, const UIView& view, const CGRect& shape) const {
    const CALayer& layer = view.layer();
    // A clear background adds nothing (a table's is often set so).
    if (auto background = ContentPainter::backgroundOf(view); background && background->alpha > 0) {
        roundedRect(cr, shape, layer.cornerRadius);
        cairo_set_source_rgba(cr, background->red, background->green, background->blue, background->alpha);
        cairo_fill(cr);
    }

    cairo_save(cr);
    if (layer.masksToBounds) {
        roundedRect(cr, shape, layer.cornerRadius);
        cairo_clip(cr);
        ++clips_;
    }
    // Content and subviews live in bounds coordinates (a scrolled view's
    // bounds origin is its offset).
    const CGRect bounds = view.bounds();
    cairo_translate(cr, -bounds.origin.x, -bounds.origin.y);
    ContentPainter(cr).draw(view);
    drawSideViews(cr, view);
    // A view fading in over its siblings (a tab switch's new screen over the
    // old one): each of them goes on screen from its picture of the frame
    // before while it stays the same, and only the opacity changes.
    const auto& subviews = view.subviews();
    const bool fading = cache_ && std::any_of(subviews.begin(), subviews.end(), [](const auto& child) {
                            return !child->isHidden() && child->presentationAlpha() != child->alpha();
                        });
    for (const auto& child : subviews) drawView(cr, *child, std::nullopt, fading);
    if (layer.masksToBounds) --clips_;
    cairo_restore(cr);

    // The border lies inside the bounds, above the subviews.
    if (layer.borderWidth > 0 && layer.borderColor) {
        const double w = layer.borderWidth;
        const CGRect inner(w / 2, w / 2, shape.width() - w, shape.height() - w);
        roundedRect(cr, inner, std::max(0.0, layer.cornerRadius - w / 2));
        const RGBA& c = *layer.borderColor;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        cairo_set_line_width(cr, w);
        cairo_stroke(cr);
    }
}

bool ViewRenderer::drawCached(cairo_t* cr, const UIView& view, const CGRect& shape, double alpha) const {
    // Straight onto the frame's own pixels only: inside a group, or on a
    // surface with an offset, the picture would not line up.
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_get_group_target(cr) != target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    double offsetX = 0, offsetY = 0;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    if (offsetX != 0 || offsetY != 0) return false;
    // A picture is the whole frame's size: worth it for a screen, not for a
    // button (putting it on screen would cost more than drawing the button).
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    double left = 0, top = 0, right = shape.width(), bottom = shape.height();
    cairo_user_to_device(cr, &left, &top);
    cairo_user_to_device(cr, &right, &bottom);
    if (std::abs((right - left) * (bottom - top)) < 0.5 * double(width) * height) return false;
    if (alpha >= 1) {
        // An opaque view is drawn straight otherwise: through a picture it
        // shows the same pixels where its own opaque rectangle lies under all of it.
        const auto background = ContentPainter::backgroundOf(view);
        if (!background || background->alpha < 1 || view.layer().cornerRadius > 0) return false;
    }
    // The clip the view is drawn in, which the picture is drawn in too: none,
    // or whole pixels (else it is drawn straight).
    std::vector<cairo_rectangle_t> clip;
    if (clips_ > 0) {
        cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
        const bool representable = list->status == CAIRO_STATUS_SUCCESS;
        if (representable) clip.assign(list->rectangles, list->rectangles + list->num_rectangles);
        cairo_rectangle_list_destroy(list);
        if (!representable) return false;
    }
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    std::string state = DrawnState::of(view);
    state.append(reinterpret_cast<const char*>(&matrix), sizeof matrix);
    for (const auto& rect : clip) state.append(reinterpret_cast<const char*>(&rect), sizeof rect);

    bool restless = false;
    cairo_surface_t* picture = cache_->find(view, state, width, height, &restless);
    if (restless) return false;
    if (!picture && cache_->size() >= SubtreeCache::limit) return false;
    if (!picture) {
        picture = cache_->blank(width, height);
        cairo_t* pc = cairo_create(picture);
        cairo_set_matrix(pc, &matrix);
        for (const auto& rect : clip) cairo_rectangle(pc, rect.x, rect.y, rect.width, rect.height);
        if (!clip.empty()) cairo_clip(pc);
        const int clips = std::exchange(clips_, clip.empty() ? 0 : 1);
        drawBody(pc, view, shape);
        clips_ = clips;
        cairo_destroy(pc);
        cairo_surface_flush(picture);
        cache_->store(view, std::move(state), picture);
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, picture, 0, 0);
    if (alpha < 1)
        cairo_paint_with_alpha(cr, alpha);
    else
        cairo_paint(cr);
    cairo_restore(cr);
    return true;
}

void ViewRenderer::drawSideViews(cairo_t* cr, const UIView& view) const {
    // A text field's side views are placed by the field, not by the tree.
    auto field = dynamic_cast<const UITextField*>(&view);
    if (!field) return;
    const CGRect bounds = field->bounds();
    if (field->leftView && field->leftView->superview().get() != field && field->leftViewRect(bounds).width() > 0)
        drawView(cr, *field->leftView, field->leftViewRect(bounds), false);
    if (field->rightView && field->rightView->superview().get() != field && field->rightViewRect(bounds).width() > 0)
        drawView(cr, *field->rightView, field->rightViewRect(bounds), false);
}
