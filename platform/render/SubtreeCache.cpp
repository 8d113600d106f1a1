#include "render/SubtreeCache.h"

#include <cairo.h>

cairo_surface_t* SubtreeCache::find(const UIView& view, const std::string& state, int width, int height) {
    auto found = entries_.find(&view);
    if (found == entries_.end()) return nullptr;
    Entry& entry = found->second;
    cairo_surface_t* picture = entry.picture.get();
    if (entry.state != state || cairo_image_surface_get_width(picture) != width || cairo_image_surface_get_height(picture) != height) {
        entries_.erase(found);
        return nullptr;
    }
    entry.used = true;
    return picture;
}

void SubtreeCache::store(const UIView& view, std::string state, cairo_surface_t* picture) {
    ++drawn_;
    entries_.insert_or_assign(&view, Entry{std::move(state), std::shared_ptr<cairo_surface_t>(picture, cairo_surface_destroy), true});
}

void SubtreeCache::beginFrame() {
    for (auto& [view, entry] : entries_) entry.used = false;
}

void SubtreeCache::endFrame() {
    std::erase_if(entries_, [](const auto& item) { return !item.second.used; });
}
