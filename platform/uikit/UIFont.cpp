/*
 * Keeps a process-wide set of font names behind a mutex. The set is seeded on first use with four
 * system names and the stems of the .ttf and .otf files in the bundle's Fonts folder. named()
 * builds a font only when its name is in the set.
 */
#include "uikit/UIFont.h"

#include <filesystem>
#include <mutex>
#include <set>

#include "foundation/Bundle.h"

namespace {
std::mutex fontMutex;
std::set<std::string>& registeredFonts() {
    // The folder scan runs once, in the static initialiser, and a missing folder or an iteration
    // error simply ends it. A file "Body-Bold.otf" registers as "Body-Bold".
    static std::set<std::string> fonts = [] {
        std::set<std::string> names{".SFUI-Regular", ".SFUI-Bold", "Helvetica", "Helvetica-Bold"};
        // Font files shipped in the bundle register under their file name.
        std::error_code error;
        auto folder = Bundle::main().resourcePath() / "Fonts";
        for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
             it.increment(error)) {
            auto ext = it->path().extension().string();
            if (ext == ".ttf" || ext == ".otf") names.insert(it->path().stem().string());
        }
        return names;
    }();
    return fonts;
}
}  // namespace

std::optional<UIFont> UIFont::named(const std::string& name, double size) {
    if (!isRegistered(name)) return std::nullopt;
    return UIFont(name, size);
}

void UIFont::registerFont(const std::string& name) {
    std::lock_guard lock(fontMutex);
    registeredFonts().insert(name);
}

bool UIFont::isRegistered(const std::string& name) {
    std::lock_guard lock(fontMutex);
    return registeredFonts().count(name) > 0;
}
