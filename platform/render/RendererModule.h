#pragma once

#include <filesystem>

class UIView;

// The renderer as the app reaches it: a module (the drawing code with cairo,
// pango, librsvg and rlottie behind it) loaded the first time something is
// drawn, so a run that never draws never maps those libraries. The module
// lives beside the executable and takes the toolkit it draws from the
// executable, which exports it.
class RendererModule {
public:
    // Draws root as the screen shows it now into a PNG file, at two pixels
    // per point. False when the module cannot be loaded or the file written.
    static bool renderPNG(const UIView& root, const std::filesystem::path& file);

    // The module's entry point, as the module defines it.
    using RenderPNG = bool (*)(const UIView* root, const char* file);
    static constexpr const char* fileName = "corvel-render.so";
    static constexpr const char* renderPNGSymbol = "corvel_render_png";
};
