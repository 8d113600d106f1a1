/*
 * Looks up images by name through an installable catalogue or, without one, through the bundle's
 * Images folder. It also builds modified copies for flipping and rendering mode. description
 * composes the name with those flags.
 */
#include "uikit/UIImage.h"

#include <mutex>

#include "foundation/Bundle.h"

namespace {
std::mutex imageMutex;
UIImage::Catalog& installedImageCatalog() {
    static UIImage::Catalog catalog;
    return catalog;
}
}  // namespace

std::optional<UIImage> UIImage::named(const std::string& name) {
    UIImage::Catalog catalog;
    {
        std::lock_guard lock(imageMutex);
        catalog = installedImageCatalog();
    }
    // An installed catalogue answers every lookup, empty names included. Without one, the bundle
    // is searched for svg, then png, then pdf, and the first match wins.
    if (catalog) return catalog(name);
    if (name.empty()) return std::nullopt;
    for (const char* ext : {"svg", "png", "pdf"}) {
        if (auto path = Bundle::main().path("Images/" + name, ext)) return UIImage(name, *path);
    }
    return std::nullopt;
}

UIImage UIImage::fromPNG(std::string name, std::string png, CGSize size) {
    // Built with an empty file path. The PNG bytes sit in a shared_ptr buffer, so copies of the
    // image point to the same bytes.
    UIImage image(std::move(name), std::filesystem::path(), size);
    image.png_ = std::make_shared<const std::string>(std::move(png));
    return image;
}

void UIImage::setCatalog(Catalog catalog) {
    std::lock_guard lock(imageMutex);
    installedImageCatalog() = std::move(catalog);
}

UIImage UIImage::withHorizontallyFlippedOrientation() const {
    UIImage copy = *this;
    // Toggles the flag, so mirroring twice gives back the original orientation.
    copy.flipped_ = !flipped_;
    return copy;
}

UIImage UIImage::withRenderingMode(RenderingMode mode) const {
    UIImage copy = *this;
    copy.renderingMode_ = mode;
    return copy;
}

std::string UIImage::description() const {
    // With no name, the file name stands in.
    std::string text = name_.empty() ? file_.filename().string() : name_;
    if (renderingMode_ == RenderingMode::alwaysTemplate) text += " (template)";
    return flipped_ ? text + " (mirrored)" : text;
}
