/*
 * Implements the cache's per-frame bookkeeping, keyed by view pointer. A frame calls beginFrame,
 * then find for each cacheable view, then blank and store for those drawn anew, then endFrame.
 * endFrame drops every entry not touched since beginFrame and keeps its memory as a spare.
 * Pictures are held by shared_ptr with cairo_surface_destroy as deleter, and blank reuses a spare
 * only when nothing else still refers to it.
 */
#include "render/SubtreeCache.h"

#include <cairo.h>

#include <cstring>

cairo_surface_t* SubtreeCache::find(const UIView& view, const std::string& state, int width, int height, bool* restless) {
    *restless = false;
    auto found = entries_.find(&view);
    if (found == entries_.end()) return nullptr;
    Entry& entry = found->second;
    cairo_surface_t* picture = entry.picture.get();
    // A picture of another size cannot be reused, so the entry goes and its memory is freed rather
    // than spared.
    if (picture && (cairo_image_surface_get_width(picture) != width || cairo_image_surface_get_height(picture) != height)) {
        entries_.erase(found);
        return nullptr;
    }
    if (entry.state != state) {
        // A view that changes once after resting is dropped, so the caller draws and stores it
        // anew. Example: a view changed at frame 7 that has a new state again at frame 8 gives 7 +
        // 1 == 8, so it is restless.
        if (entry.changed + 1 != frame_) {
            spare(std::move(entry.picture));
            entries_.erase(found);
            return nullptr;
        }
        // Changed again: its state is kept to see when it rests, without a picture.
        *restless = true;
        entry.state = state;
        spare(std::move(entry.picture));
        entry.changed = frame_;
        entry.used = true;
        return nullptr;
    }
    entry.used = true;
    return picture;
}

void SubtreeCache::store(const UIView& view, std::string state, cairo_surface_t* picture) {
    // Counts the store for drawn() and stamps the entry with the current frame.
    ++drawn_;
    entries_.insert_or_assign(&view,
                              Entry{std::move(state), std::shared_ptr<cairo_surface_t>(picture, cairo_surface_destroy), frame_, true});
}

void SubtreeCache::beginFrame() {
    ++frame_;
    // Clears used; find and store set it again for the views the frame still draws.
    for (auto& [view, entry] : entries_) entry.used = false;
}

void SubtreeCache::endFrame() {
    for (auto& [view, entry] : entries_)
        if (!entry.used) spare(std::move(entry.picture));
    std::erase_if(entries_, [](const auto& item) { return !item.second.used; });
}

void SubtreeCache::spare(std::shared_ptr<cairo_surface_t> picture) {
    // Keeps at most limit / 2 spares, two with limit 4; any other picture is freed when its last
    // owner goes.
    if (picture && spares_.size() < limit / 2) spares_.push_back(std::move(picture));
}

cairo_surface_t* SubtreeCache::blank(int width, int height) {
    while (!spares_.empty()) {
        auto picture = std::move(spares_.back());
        spares_.pop_back();
        cairo_surface_t* surface = picture.get();
        // A spare of the wrong size, or one still held elsewhere, is dropped from the list and the
        // next is tried.
        if (cairo_image_surface_get_width(surface) != width || cairo_image_surface_get_height(surface) != height ||
            cairo_surface_get_reference_count(surface) != 1)
            continue;
        // Ours alone now: cleared, and handed over as a new one would be.
        cairo_surface_flush(surface);
        std::memset(cairo_image_surface_get_data(surface), 0, std::size_t(cairo_image_surface_get_stride(surface)) * height);
        cairo_surface_mark_dirty(surface);
        // The caller gets a new reference, and the spare's own reference goes when picture leaves
        // scope, so the caller owns the only one, as with cairo_image_surface_create.
        return cairo_surface_reference(surface);
    }
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}
