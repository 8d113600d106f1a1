#pragma once

#include <filesystem>
#include <string>
#include <vector>

typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoFontDescription PangoFontDescription;
class UIFont;

// The fonts text is drawn with: Roboto in the weights the code names, Noto
// Sans Arabic for Persian and Noto Color Emoji for emoji, in colour. Only
// these files are offered to the text engine, so a picture does not change
// with the fonts a machine happens to have; without them it falls back to the
// system's font set.
class FontLibrary {
public:
    static FontLibrary& shared();
    explicit FontLibrary(const std::vector<std::filesystem::path>& fontFiles);
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    PangoFontMap* fontMap() const { return fontMap_; }
    bool usesOwnFonts() const { return ownFonts_; }
    // A new description for font (family with fallback, weight, style, size
    // in user units); the caller frees it.
    static PangoFontDescription* describe(const UIFont& font);
    // The weight a font name stands for ("Roboto-Medium": 500); 400 when unnamed.
    static int weightOf(const std::string& fontName);

    // The font files of the Debian packages fonts-roboto, fonts-noto-core and
    // fonts-noto-color-emoji.
    static std::vector<std::filesystem::path> systemFontFiles();

private:
    PangoFontMap* fontMap_ = nullptr;
    bool ownFonts_ = false;
};
