#include "render/SubtreeCache.h"

#include <cairo.h>

cairo_surface_t* SubtreeCache::find(const UIView& view, const std::string& state, int width, int height, bool* restless) {
    *restless = false;
    auto found = entries_.find(&view);
    if (found == entries_.end()) return nullptr;
    Entry& entry = found->second;
    cairo_surface_t* picture = entry.picture.get();
    if (picture && (cairo_image_surface_get_width(picture) != width || cairo_image_surface_get_height(picture) != height)) {
        entries_.erase(found);
        return nullptr;
    }
    if (entry.state != state) {
        if (entry.changed + 1 != frame_) {
            entries_.erase(found);
            return nullptr;
        }
        // Changed again: its state is kept to see when it rests, without a picture.
        *restless = true;
        entry.state = state;
        entry.picture.reset();
        entry.changed = frame_;
        entry.used = true;
        return nullptr;
    }
    entry.used = true;
    return picture;
}

void SubtreeCache::store(const UIView& view, std::string state, cairo_surface_t* picture) {
    ++drawn_;
    entries_.insert_or_assign(&view,
                              Entry{std::move(state), std::shared_ptr<cairo_surface_t>(picture, cairo_surface_destroy), frame_, true});
}

void SubtreeCache::beginFrame() {
    ++frame_;
    for (auto& [view, entry] : entries_) entry.used = false;
}

void SubtreeCache::endFrame() {
    std::erase_if(entries_, [](const auto& item) { return !item.second.used; });
}
