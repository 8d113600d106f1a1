#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "uikit/Geometry.h"

class UIImage;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _RsvgHandle RsvgHandle;

// Image files as read and parsed, kept between frames: every frame draws the
// same icons, and parsing an SVG or decoding a PNG cost more than drawing
// it. A file is still read at every use, and its entry used only while the
// file holds the same bytes (one rewritten on disk is parsed anew); a PNG in
// memory is known by the identity of its bytes, which never change. Past a
// bound the store starts over. Any thread.
class DecodedImages {
public:
    static DecodedImages& shared();

    // A parsed SVG whose currentColor css sets (empty: none), used under
    // lock (a handle draws for one caller at a time); none when the file
    // cannot be read.
    struct Svg {
        std::shared_ptr<RsvgHandle> handle;
        CGSize size;  // what the file declares; zero when it declares nothing
        std::unique_lock<std::mutex> lock;
    };
    std::optional<Svg> svg(const std::filesystem::path& file, const std::string& css);
    // A decoded PNG, or none when it cannot be read.
    std::shared_ptr<cairo_surface_t> png(const UIImage& image);

    static constexpr std::size_t bound = 256;

private:
    DecodedImages() = default;
    static std::optional<std::string> contentsOf(const std::filesystem::path& file);
    struct SvgEntry {
        std::string bytes;
        std::shared_ptr<RsvgHandle> handle;
        CGSize size;
    };
    struct PngEntry {
        std::string fileBytes;                   // a file's
        std::weak_ptr<const std::string> bytes;  // a PNG in memory's
        std::shared_ptr<cairo_surface_t> surface;
    };

    std::mutex mutex_;      // the maps
    std::mutex drawing_;    // the parsed SVGs while one draws
    std::map<std::pair<std::string, std::string>, SvgEntry> svgs_;
    std::map<std::string, PngEntry> files_;
    std::map<const std::string*, PngEntry> memory_;
};
