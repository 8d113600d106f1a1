// The renderer module's entry points (see RendererModule).
#include "render/RendererModule.h"
#include "render/TextMeasurement.h"
#include "render/ViewRenderer.h"
#include "uikit/UILabel.h"

extern "C" __attribute__((visibility("default"))) bool corvel_render_png(const UIView* root, const char* file) {
    return root && file && ViewRenderer().renderPNG(*root, file);
}

extern "C" __attribute__((visibility("default"))) void corvel_measure_text(const std::string* text, const UIFont* font,
                                                                          double width, int lines, CGSize* size) {
    *size = measureTextWithPango(*text, *font, width, lines);
}

extern "C" __attribute__((visibility("default"))) bool corvel_locate_character(const UITextView* view, const CGPoint* point,
                                                                              std::size_t* index) {
    auto found = characterWithPango(*view, *point);
    if (found) *index = *found;
    return found.has_value();
}

// Both sides name the entry points the same way.
static_assert(std::is_same_v<decltype(&corvel_render_png), RendererModule::RenderPNG>);
static_assert(std::is_same_v<decltype(&corvel_measure_text), RendererModule::MeasureText>);
static_assert(std::is_same_v<decltype(&corvel_locate_character), RendererModule::LocateCharacter>);
