/*
 * Reaches the renderer module through dlopen at the first call that needs it and forwards each
 * static RendererModule call to the matching exported function. entryPoints resolves all six
 * symbols under std::call_once and keeps them in a function-local static table. Every wrapper
 * reads that table and falls back when its pointer is null, by returning false, doing nothing, or
 * using the toolkit's estimate. installTextMeasurement registers lambdas rather than the resolved
 * pointers, so loading still waits until text is first measured.
 */
#include "render/RendererModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

#include "foundation/StandardOutput.h"
#include "uikit/UILabel.h"
#include "uikit/UITextView.h"

namespace {
// Resolves the running executable through /proc/self/exe; when that fails the bare name is
// returned, which dlopen then looks up in the usual library paths.
std::filesystem::path besideExecutable(const char* name) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(name) : executable.parent_path() / name;
}

struct EntryPoints {
    RendererModule::RenderPNG renderPNG = nullptr;
    RendererModule::DrawInto drawInto = nullptr;
    RendererModule::Prepare prepare = nullptr;
    RendererModule::MeasureText measureText = nullptr;
    RendererModule::LocateCharacter locateCharacter = nullptr;
    RendererModule::MeasureTextView measureTextView = nullptr;
};

// Loaded once; a module that cannot be loaded is reported once and not tried again.
const EntryPoints& entryPoints() {
    static std::once_flag once;
    static EntryPoints entries;
    std::call_once(once, [] {
        const auto path = besideExecutable(RendererModule::fileName);
        // RTLD_NOW binds every symbol at load, so a missing dependency fails here rather than
        // mid-draw; RTLD_LOCAL keeps the module's symbols from serving later loads.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module) {
            entries.renderPNG = reinterpret_cast<RendererModule::RenderPNG>(::dlsym(module, RendererModule::renderPNGSymbol));
            entries.drawInto = reinterpret_cast<RendererModule::DrawInto>(::dlsym(module, RendererModule::drawIntoSymbol));
            entries.prepare = reinterpret_cast<RendererModule::Prepare>(::dlsym(module, RendererModule::prepareSymbol));
            entries.measureText = reinterpret_cast<RendererModule::MeasureText>(::dlsym(module, RendererModule::measureTextSymbol));
            entries.locateCharacter =
                reinterpret_cast<RendererModule::LocateCharacter>(::dlsym(module, RendererModule::locateCharacterSymbol));
            entries.measureTextView =
                reinterpret_cast<RendererModule::MeasureTextView>(::dlsym(module, RendererModule::measureTextViewSymbol));
        }
        // A missing symbol leaves the others set, and only wrappers whose pointer is null fall
        // back; the message is printed in the single pass call_once makes.
        if (!entries.renderPNG || !entries.drawInto || !entries.prepare || !entries.measureText || !entries.locateCharacter ||
            !entries.measureTextView)
            StandardOutput::print(std::string("Renderer unavailable: ") + (module ? "no entry point" : ::dlerror()));
    });
    return entries;
}
}  // namespace

bool RendererModule::renderPNG(const UIView& root, const std::filesystem::path& file) {
    auto entry = entryPoints().renderPNG;
    return entry && entry(&root, file.c_str());
}

bool RendererModule::drawInto(const UIView& root, double scale, unsigned char* pixels, int width, int height, int stride) {
    auto entry = entryPoints().drawInto;
    return entry && entry(&root, scale, pixels, width, height, stride);
}

void RendererModule::prepare() {
    if (auto entry = entryPoints().prepare) entry();
}

void RendererModule::installTextMeasurement() {
    setTextMeasurer([](const std::string& text, const UIFont& font, double width, int lines) {
        auto entry = entryPoints().measureText;
        // Without the module, the toolkit's estimate is used on every call.
        if (!entry) return estimateTextSize(text, font, width, lines);
        CGSize size;
        entry(&text, &font, width, lines, &size);
        return size;
    });
    setTextViewLocator([](const UITextView& view, const CGPoint& point) -> std::optional<std::size_t> {
        auto entry = entryPoints().locateCharacter;
        std::size_t index = 0;
        // A missing entry point and a miss both give nullopt.
        if (!entry || !entry(&view, &point, &index)) return std::nullopt;
        return index;
    });
    setTextViewMeasurer([](const UITextView& view) -> std::optional<double> {
        auto entry = entryPoints().measureTextView;
        double height = 0;
        if (!entry || !entry(&view, &height)) return std::nullopt;
        return height;
    });
}
