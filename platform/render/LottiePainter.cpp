/*
 * Draws one frame of an rlottie animation into the painter's cairo context. The animation's JSON
 * is parsed once per distinct text through a process-wide cache guarded by a mutex. The picture is
 * then fitted into rect by fitContent for the content mode. The frame is rendered into a temporary
 * ARGB32 image sized in device pixels, then painted back scaled onto the fitted target and clipped
 * to rect.
 */
#include "render/LottiePainter.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <cairo.h>
#include <rlottie.h>

#include "render/ContentFit.h"

namespace {
// Parsed animations by their text: a screen drawn again does not parse again.
std::shared_ptr<rlottie::Animation> parsed(const std::string& json) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<rlottie::Animation>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(json);
    if (it != cache.end()) return it->second;
    std::shared_ptr<rlottie::Animation> animation = rlottie::Animation::loadFromData(json, "", "", false);
    // A failed parse is stored too, as a null pointer, so unreadable text is not parsed again;
    // entries are never removed.
    cache.emplace(json, animation);
    return animation;
}
}  // namespace

bool LottiePainter::draw(const LottieAnimation& animation, double frame, const CGRect& rect, UIViewContentMode mode) {
    auto player = parsed(animation.jsonText());
    if (!player) return false;
    size_t w = 0, h = 0;
    player->size(w, h);
    const CGRect target = fitContent(CGSize{double(w), double(h)}, rect, mode);

    double dw = target.width(), dh = target.height();
    // Converts the fitted size to device pixels, so a context scaled by 2 renders a 100x50 point
    // target into a 200x100 image.
    cairo_user_to_device_distance(cr_, &dw, &dh);
    const int pw = int(std::ceil(std::abs(dw)));
    const int ph = int(std::ceil(std::abs(dh)));
    // A target with no area draws nothing but still counts as success.
    if (pw <= 0 || ph <= 0) return true;

    const double first = animation.startFrame();
    // endFrame is exclusive, and max keeps last at first when the range is empty. Example: start
    // 10, end 60 and frame 75 clamp to 59, which renders frame number 49.
    const double last = std::max(first, animation.endFrame() - 1);
    // rlottie counts frames from the animation's first frame.
    const size_t frameNo = size_t(std::lround(std::clamp(frame, first, last) - first));

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_surface_flush(surface);
    rlottie::Surface canvas(reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)), size_t(pw), size_t(ph),
                            size_t(cairo_image_surface_get_stride(surface)));
    // Both sides use premultiplied 32-bit ARGB in native order.
    player->renderSync(frameNo, canvas, false);
    // Tells cairo its pixels were written outside it after the flush.
    cairo_surface_mark_dirty(surface);

    cairo_save(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr_);
    cairo_translate(cr_, target.minX(), target.minY());
    // Undoes the device scale: the pw x ph image maps back onto the target's size in user space.
    cairo_scale(cr_, target.width() / pw, target.height() / ph);
    cairo_set_source_surface(cr_, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(surface);
    return true;
}
