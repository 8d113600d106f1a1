#pragma once

#include <filesystem>
#include <string>

class UIView;
class UIFont;
class UITextView;
struct CGPoint;
struct CGSize;

// The renderer as the app reaches it: a module (the drawing code with cairo,
// pango, librsvg and rlottie behind it) loaded the first time something is
// drawn or text is measured, so a run that does neither never maps those
// libraries. The module lives beside the executable and takes the toolkit it
// draws from the executable, which exports it.
class RendererModule {
public:
    // Draws root as the screen shows it now into a PNG file, at two pixels
    // per point. False when the module cannot be loaded or the file written.
    static bool renderPNG(const UIView& root, const std::filesystem::path& file);
    // Draws root, as the screen shows it now, into 32-bit pixels (cairo's
    // ARGB32: native-endian words, alpha ignored by a window) at scale pixels
    // per point, over an opaque black ground. False without the module.
    static bool drawInto(const UIView& root, double scale, unsigned char* pixels, int width, int height, int stride);
    // Loads the module and its fonts ahead of the first picture, from any
    // thread: a windowed start does so while it launches.
    static void prepare();
    // Has layout measure text (a label's, a text view's) as the module draws
    // it, and taps on a text view find the character under them. Without the
    // module, layout keeps the toolkit's estimate and no link can be tapped.
    static void installTextMeasurement();

    // The module's entry points, as the module defines them.
    using RenderPNG = bool (*)(const UIView* root, const char* file);
    using DrawInto = bool (*)(const UIView* root, double scale, unsigned char* pixels, int width, int height, int stride);
    using Prepare = void (*)();
    using MeasureText = void (*)(const std::string* text, const UIFont* font, double width, int lines, CGSize* size);
    // False when no character lies under point.
    using LocateCharacter = bool (*)(const UITextView* view, const CGPoint* point, std::size_t* index);
    // False when the view leaves its text no width.
    using MeasureTextView = bool (*)(const UITextView* view, double* height);
    static constexpr const char* fileName = "corvel-render.so";
    static constexpr const char* renderPNGSymbol = "corvel_render_png";
    static constexpr const char* drawIntoSymbol = "corvel_draw_into";
    static constexpr const char* prepareSymbol = "corvel_render_prepare";
    static constexpr const char* measureTextSymbol = "corvel_measure_text";
    static constexpr const char* locateCharacterSymbol = "corvel_locate_character";
    static constexpr const char* measureTextViewSymbol = "corvel_measure_text_view";
};
