#include "render/ViewRenderer.h"

#include <cmath>
#include <functional>
#include <variant>

#include <cairo.h>

#include "render/ContentPainter.h"
#include "render/RoundedRect.h"
#include "uikit/UITextField.h"
#include "uikit/UIView.h"

namespace {
constexpr double kInvisible = 0.01;

std::optional<RGBA> backgroundOf(const UIView& view) {
    // A running colour animation shows its current value.
    if (auto value = view.layer().presentationValue("backgroundColor"))
        if (auto color = std::get_if<RGBA>(&*value)) return *color;
    if (!view.backgroundColor()) return std::nullopt;
    return ContentPainter::resolve(*view.backgroundColor(), view);
}
}  // namespace

RenderedImage ViewRenderer::render(const UIView& root) const {
    UIView::layoutRootIfNeeded(root);
    const CGRect bounds = root.bounds();
    RenderedImage image(int(std::ceil(bounds.width() * scale_)), int(std::ceil(bounds.height() * scale_)));
    draw(root, image.surface());
    return image;
}

bool ViewRenderer::coversOpaquely(const UIView& root, int width, int height) const {
    UIView::layoutRootIfNeeded(root);
    // Some view at the top of the tree fills the whole picture with an
    // opaque colour: a still, untransformed, unrounded rectangle reaching
    // past every edge, inside ancestors that are opaque and clip no part of it.
    const std::function<bool(const UIView&, CGPoint)> covers = [&](const UIView& view, CGPoint origin) {
        if (view.isHidden() || view.presentationAlpha() < 1 || !view.transform().isIdentity()) return false;
        const CGRect frame = &view == &root ? CGRect(CGPoint{}, root.bounds().size) : view.presentationFrame();
        const CGRect place(origin.x + frame.minX(), origin.y + frame.minY(), frame.width(), frame.height());
        const bool reachesEdges = place.minX() * scale_ <= 0 && place.minY() * scale_ <= 0 && place.maxX() * scale_ >= width &&
                                  place.maxY() * scale_ >= height;
        if (view.layer().cornerRadius > 0 && view.layer().masksToBounds) return false;
        if (view.layer().masksToBounds && !reachesEdges) return false;
        if (auto background = backgroundOf(view); background && background->alpha >= 1 && reachesEdges && view.layer().cornerRadius <= 0)
            return true;
        const CGPoint inner{place.minX() - view.bounds().minX(), place.minY() - view.bounds().minY()};
        for (const auto& child : view.subviews())
            if (covers(*child, inner)) return true;
        return false;
    };
    return covers(root, CGPoint{});
}

void ViewRenderer::draw(const UIView& root, cairo_surface_t* target) const {
    UIView::layoutRootIfNeeded(root);
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, scale_, scale_);
    drawView(cr, root, CGRect(CGPoint{}, root.bounds().size));
    cairo_destroy(cr);
}

bool ViewRenderer::renderPNG(const UIView& root, const std::filesystem::path& file) const { return render(root).writePNG(file); }

void ViewRenderer::drawView(cairo_t* cr, const UIView& view, std::optional<CGRect> frame) const {
    const double alpha = view.presentationAlpha();
    if (view.isHidden() || alpha < kInvisible) return;
    const CGRect place = frame.value_or(view.presentationFrame());
    const CGRect shape(0, 0, place.width(), place.height());
    const CALayer& layer = view.layer();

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
    const bool translucent = alpha < 1;
    if (translucent) cairo_push_group(cr);

    // A clear background adds nothing (a table's is often set so).
    if (auto background = backgroundOf(view); background && background->alpha > 0) {
        roundedRect(cr, shape, layer.cornerRadius);
        cairo_set_source_rgba(cr, background->red, background->green, background->blue, background->alpha);
        cairo_fill(cr);
    }

    cairo_save(cr);
    if (layer.masksToBounds) {
        roundedRect(cr, shape, layer.cornerRadius);
        cairo_clip(cr);
    }
    // Content and subviews live in bounds coordinates (a scrolled view's
    // bounds origin is its offset).
    const CGRect bounds = view.bounds();
    cairo_translate(cr, -bounds.origin.x, -bounds.origin.y);
    ContentPainter(cr).draw(view);
    drawSideViews(cr, view);
    for (const auto& child : view.subviews()) drawView(cr, *child, std::nullopt);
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

    if (translucent) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

void ViewRenderer::drawSideViews(cairo_t* cr, const UIView& view) const {
    // A text field's side views are placed by the field, not by the tree.
    auto field = dynamic_cast<const UITextField*>(&view);
    if (!field) return;
    const CGRect bounds = field->bounds();
    if (field->leftView && field->leftView->superview().get() != field && field->leftViewRect(bounds).width() > 0)
        drawView(cr, *field->leftView, field->leftViewRect(bounds));
    if (field->rightView && field->rightView->superview().get() != field && field->rightViewRect(bounds).width() > 0)
        drawView(cr, *field->rightView, field->rightViewRect(bounds));
}
