/*
 * Finds the window module beside the running executable, loads it and asks its entry point for a
 * window. Each failure (library not loaded, symbol absent, no window) comes back as null with a
 * message in error.
 */
#include "window/WindowModule.h"

#include <dlfcn.h>

#include <filesystem>

std::unique_ptr<WindowBackend> WindowModule::open(const Options& options, std::string* error) {
    std::error_code failed;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", failed);
    // If /proc/self/exe cannot be read, the bare file name goes to dlopen, which then searches the
    // usual library paths.
    const auto path = failed ? std::filesystem::path(fileName) : executable.parent_path() / fileName;
    // Kept loaded for the rest of the run: the window's code lives in it.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        if (error) *error = ::dlerror();
        return nullptr;
    }
    auto entry = reinterpret_cast<Open>(::dlsym(module, openSymbol));
    if (!entry) {
        if (error) *error = std::string(fileName) + " has no entry point";
        return nullptr;
    }
    // Zero-filled, so an entry that fails without writing a reason leaves error empty.
    char reason[512] = {};
    // The entry hands over a raw owning pointer, which is deleted through WindowBackend's virtual
    // destructor.
    std::unique_ptr<WindowBackend> window(entry(options.title.c_str(), options.size.width, options.size.height,
                                                options.minimum.width, options.minimum.height, reason, sizeof reason));
    if (!window && error) *error = reason;
    return window;
}
