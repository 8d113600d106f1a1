// The renderer module's entry point (see RendererModule).
#include "render/RendererModule.h"
#include "render/ViewRenderer.h"

extern "C" __attribute__((visibility("default"))) bool corvel_render_png(const UIView* root, const char* file) {
    return root && file && ViewRenderer().renderPNG(*root, file);
}

// Both sides name the entry point the same way.
static_assert(std::is_same_v<decltype(&corvel_render_png), RendererModule::RenderPNG>);
