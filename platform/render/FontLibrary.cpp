#include "render/FontLibrary.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "uikit/UIFont.h"

namespace {
constexpr const char* kFamilies = "Roboto, Noto Sans Arabic";

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

FontLibrary& FontLibrary::shared() {
    // Lives to the end of the run: fonts are shared by every picture.
    static auto* library = new FontLibrary(systemFontFiles());
    return *library;
}

FontLibrary::FontLibrary(const std::vector<std::filesystem::path>& fontFiles) {
    fontMap_ = pango_cairo_font_map_new();
    if (fontFiles.empty() || !PANGO_IS_FC_FONT_MAP(fontMap_)) return;
    FcConfig* config = FcConfigCreate();
    bool added = false;
    for (const auto& file : fontFiles)
        added = FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str())) || added;
    if (!added) {
        FcConfigDestroy(config);
        return;
    }
    // Fontconfig's own rules for what a bare set of files lacks: the colour
    // emoji font's bitmaps scaled to the text's size (else drawn at their
    // 109 pixels), and the family Pango asks for an emoji run ("emoji") met
    // by it, so a keycap's digit is drawn with its keycap.
    for (const char* rules : {"10-scale-bitmap-fonts.conf", "60-generic.conf"}) {
        const std::string file = std::string("/usr/share/fontconfig/conf.avail/") + rules;
        FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcFalse);
    }
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap_), config);
    FcConfigDestroy(config);  // the font map holds its own reference
    ownFonts_ = true;
}

FontLibrary::~FontLibrary() { g_object_unref(fontMap_); }

std::vector<std::filesystem::path> FontLibrary::systemFontFiles() {
    static const std::array<const char*, 3> robotoFolders{
        "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF",
        "/usr/share/fonts/truetype/roboto/hinted",
        "/usr/share/fonts/truetype/roboto",
    };
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const char* folder : robotoFolders) {
        for (const char* weight : {"Regular", "Medium", "Bold", "Black", "Light", "Italic"}) {
            std::filesystem::path file = std::filesystem::path(folder) / (std::string("Roboto-") + weight + ".ttf");
            if (std::filesystem::exists(file, error)) files.push_back(file);
        }
        if (!files.empty()) break;
    }
    const std::filesystem::path noto = "/usr/share/fonts/truetype/noto";
    if (std::filesystem::is_directory(noto, error)) {
        std::vector<std::filesystem::path> arabic;
        for (const auto& entry : std::filesystem::directory_iterator(noto, error)) {
            const auto name = entry.path().filename().string();
            if (name.rfind("NotoSansArabic-", 0) == 0 && endsWith(name, ".ttf")) arabic.push_back(entry.path());
        }
        std::sort(arabic.begin(), arabic.end());
        files.insert(files.end(), arabic.begin(), arabic.end());
    }
    // fonts-noto-color-emoji: what neither has, typed or from the service, is drawn from it.
    if (const auto emoji = noto / "NotoColorEmoji.ttf"; std::filesystem::exists(emoji, error)) files.push_back(emoji);
    return files;
}

int FontLibrary::weightOf(const std::string& fontName) {
    static const std::array<std::pair<const char*, int>, 7> weights{{
        {"Thin", 100}, {"Light", 300}, {"Regular", 400}, {"Medium", 500}, {"Semibold", 600}, {"Bold", 700}, {"Black", 900},
    }};
    const auto dash = fontName.rfind('-');
    if (dash == std::string::npos) return 400;
    std::string style = fontName.substr(dash + 1);
    if (endsWith(style, "Italic") && style != "Italic") style.resize(style.size() - 6);
    for (const auto& [name, weight] : weights)
        if (style == name) return weight;
    return 400;
}

PangoFontDescription* FontLibrary::describe(const UIFont& font) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, kFamilies);
    pango_font_description_set_weight(description, PangoWeight(weightOf(font.fontName())));
    if (endsWith(font.fontName(), "Italic")) pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
    // Points are user units: the renderer's scale makes them device pixels.
    pango_font_description_set_absolute_size(description, font.pointSize() * PANGO_SCALE);
    return description;
}
