#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "uikit/Geometry.h"

// An image resource: its name, its file and whether it is drawn mirrored.
// The renderer reads the file; the tree keeps only the reference. A picture
// from outside is held as PNG bytes in memory instead, so no file that
// something else could replace is read at a draw.
class UIImage {
public:
    UIImage() = default;
    UIImage(std::string name, std::filesystem::path file, CGSize size = {24, 24})
        : name_(std::move(name)), file_(std::move(file)), size_(size) {}
    // A PNG held in memory (shared by every copy), declaring size in points.
    static UIImage fromPNG(std::string name, std::string png, CGSize size);

    // The bundle's image of that name (Images/<name>.svg or .png), or none.
    static std::optional<UIImage> named(const std::string& name);
    using Catalog = std::function<std::optional<UIImage>(const std::string& name)>;
    // Replaces the look-up (tests); an empty function restores the bundle's.
    static void setCatalog(Catalog catalog);

    // The same image drawn mirrored left to right.
    UIImage withHorizontallyFlippedOrientation() const;
    // How the image is drawn: as it is, or as a shape in its view's tint colour.
    enum class RenderingMode { automatic, alwaysOriginal, alwaysTemplate };
    UIImage withRenderingMode(RenderingMode mode) const;
    RenderingMode renderingMode() const { return renderingMode_; }

    const std::string& name() const { return name_; }
    const std::filesystem::path& file() const { return file_; }
    // The PNG bytes of an image held in memory; none for one read from its file.
    const std::shared_ptr<const std::string>& png() const { return png_; }
    CGSize size() const { return size_; }
    bool isFlipped() const { return flipped_; }
    bool empty() const { return name_.empty() && file_.empty() && !png_; }
    std::string description() const;

    bool operator==(const UIImage&) const = default;

private:
    std::string name_;
    std::filesystem::path file_;
    std::shared_ptr<const std::string> png_;
    CGSize size_;
    bool flipped_ = false;
    RenderingMode renderingMode_ = RenderingMode::automatic;
};
