#include "render/RendererModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

#include "foundation/StandardOutput.h"

namespace {
std::filesystem::path besideExecutable(const char* name) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(name) : executable.parent_path() / name;
}

// Loaded once; a module that cannot be loaded is reported once and not tried again.
RendererModule::RenderPNG entryPoint() {
    static std::once_flag once;
    static RendererModule::RenderPNG entry = nullptr;
    std::call_once(once, [] {
        const auto path = besideExecutable(RendererModule::fileName);
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module) entry = reinterpret_cast<RendererModule::RenderPNG>(::dlsym(module, RendererModule::renderPNGSymbol));
        if (!entry) StandardOutput::print(std::string("Renderer unavailable: ") + (module ? "no entry point" : ::dlerror()));
    });
    return entry;
}
}  // namespace

bool RendererModule::renderPNG(const UIView& root, const std::filesystem::path& file) {
    auto entry = entryPoint();
    return entry && entry(&root, file.c_str());
}
