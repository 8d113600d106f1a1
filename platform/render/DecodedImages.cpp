/*
 * Keeps parsed SVG handles and decoded PNG surfaces in three maps under one mutex, so repeated
 * draws of an image skip parsing. Both file paths read the file on every call and reuse an entry
 * only when its stored bytes equal the fresh ones; a PNG in memory is found by the address of its
 * byte string and confirmed through a weak pointer. A map that reaches bound entries is emptied
 * whole. An Svg from svg() carries a lock on a second mutex, so one caller at a time draws with
 * the parsed SVGs.
 */
#include "render/DecodedImages.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <fstream>
#include <sstream>
#include <string_view>

#include "render/PngBytes.h"
#include "uikit/UIImage.h"

namespace {
// cairo reports a failed surface by its status, not by null; such a surface is destroyed here so
// callers and the maps hold a working surface or nothing.
std::shared_ptr<cairo_surface_t> owned(cairo_surface_t* surface) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}
}  // namespace

// The instance is never deleted, so it outlives static destruction at exit.
DecodedImages& DecodedImages::shared() {
    static DecodedImages* images = new DecodedImages();
    return *images;
}

// An empty file gives an empty string, not none.
std::optional<std::string> DecodedImages::contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
}

// The file is read before the map lock is taken, so disk reads do not hold up other threads.
std::optional<DecodedImages::Svg> DecodedImages::svg(const std::filesystem::path& file, const std::string& css) {
    auto bytes = contentsOf(file);
    if (!bytes) return std::nullopt;
    std::unique_lock lock(mutex_);
    // The key pairs path and style sheet: one icon drawn in two currentColors keeps two parsed
    // handles.
    auto key = std::make_pair(file.string(), css);
    auto found = svgs_.find(key);
    if (found == svgs_.end() || found->second.bytes != *bytes) {
        // Parsed as from the file itself, so references resolve beside it.
        GFile* base = g_file_new_for_path(file.c_str());
        GInputStream* stream = g_memory_input_stream_new_from_data(bytes->data(), gssize(bytes->size()), nullptr);
        RsvgHandle* parsed = rsvg_handle_new_from_stream_sync(stream, base, RSVG_HANDLE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(stream);
        g_object_unref(base);
        // A failed parse stores nothing, so the next call parses again.
        if (!parsed) return std::nullopt;
        if (!css.empty()) rsvg_handle_set_stylesheet(parsed, reinterpret_cast<const guint8*>(css.data()), css.size(), nullptr);
        SvgEntry entry{std::move(*bytes), std::shared_ptr<RsvgHandle>(parsed, g_object_unref), {}};
        double w = 0, h = 0;
        if (rsvg_handle_get_intrinsic_size_in_pixels(parsed, &w, &h) && w > 0 && h > 0) entry.size = CGSize{w, h};
        // Emptying the map drops only its references; handles already returned stay alive through
        // their shared_ptr.
        if (svgs_.size() >= bound) svgs_.clear();
        found = svgs_.insert_or_assign(std::move(key), std::move(entry)).first;
    }
    auto handle = found->second.handle;
    const CGSize size = found->second.size;
    // The map lock is released before waiting on drawing_, so other threads' lookups go on while
    // one caller draws.
    lock.unlock();
    return Svg{std::move(handle), size, std::unique_lock(drawing_)};
}

std::shared_ptr<cairo_surface_t> DecodedImages::png(const UIImage& image) {
    if (const auto& bytes = image.png()) {
        std::lock_guard lock(mutex_);
        auto found = memory_.find(bytes.get());
        // The same address may hold other bytes once the first are gone.
        if (found != memory_.end() && found->second.bytes.lock() == bytes) return found->second.surface;
        std::string_view rest = *bytes;
        auto surface = owned(cairo_image_surface_create_from_png_stream(readPngBytes, &rest));
        if (memory_.size() >= bound) memory_.clear();
        // A PNG that fails to decode is stored as null, so it is not decoded again while its bytes
        // live.
        memory_.insert_or_assign(bytes.get(), PngEntry{{}, bytes, surface});
        return surface;
    }
    auto contents = contentsOf(image.file());
    if (!contents) return nullptr;
    std::lock_guard lock(mutex_);
    const std::string key = image.file().string();
    auto found = files_.find(key);
    if (found != files_.end() && found->second.fileBytes == *contents) return found->second.surface;
    std::string_view rest = *contents;
    auto surface = owned(cairo_image_surface_create_from_png_stream(readPngBytes, &rest));
    if (files_.size() >= bound) files_.clear();
    files_.insert_or_assign(key, PngEntry{std::move(*contents), {}, surface});
    return surface;
}
