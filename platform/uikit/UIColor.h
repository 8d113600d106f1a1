#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/AttributedString.h"
#include "uikit/UITraitCollection.h"

// A resolved colour as the layer keeps it.
using CGColor = RGBA;

// A colour that may have a light and a dark appearance; named colours come
// from the app's colour catalogue.
class UIColor {
public:
    UIColor() = default;
    explicit UIColor(RGBA color) : light_(color), dark_(color) {}
    UIColor(RGBA light, RGBA dark) : light_(light), dark_(dark) {}
    static UIColor rgba(double r, double g, double b, double a = 1) { return UIColor(RGBA{r, g, b, a}); }
    static UIColor white(double white, double alpha) { return rgba(white, white, white, alpha); }
    // Parses "#RRGGBB" or "#RRGGBBAA"; none for anything else.
    static std::optional<RGBA> parseHex(const std::string& text);

    static UIColor clear() { return rgba(0, 0, 0, 0); }
    static UIColor black() { return rgba(0, 0, 0, 1); }
    static UIColor white() { return rgba(1, 1, 1, 1); }
    static UIColor red() { return rgba(1, 0, 0, 1); }
    static UIColor systemBlue() { return rgba(0, 122 / 255.0, 1, 1); }
    static UIColor label() { return UIColor(RGBA{0, 0, 0, 1}, RGBA{1, 1, 1, 1}); }
    static UIColor systemBackground() { return UIColor(RGBA{1, 1, 1, 1}, RGBA{0, 0, 0, 1}); }

    // The catalogue's colour of that name, or none.
    static std::optional<UIColor> named(const std::string& name);
    using Catalog = std::function<std::optional<UIColor>(const std::string& name)>;
    // Replaces the catalogue (the app's resource catalogue, or a test's table).
    // An empty function restores the bundle's Colors.json.
    static void setCatalog(Catalog catalog);

    bool isDynamic() const { return !(light_ == dark_); }
    // The value for the traits: dark only under the dark style.
    CGColor resolved(UIUserInterfaceStyle style) const { return style == UIUserInterfaceStyle::dark ? dark_ : light_; }
    // The value for the current traits (UITraitCollection of the screen).
    CGColor cgColor() const;
    UIColor withAlphaComponent(double alpha) const;
    const std::optional<std::string>& name() const { return name_; }
    // "#RRGGBBAA", or "#light/#dark" for a dynamic colour, with its name when it has one.
    std::string description() const;

    bool operator==(const UIColor& other) const { return light_ == other.light_ && dark_ == other.dark_; }

private:
    RGBA light_{0, 0, 0, 1};
    RGBA dark_{0, 0, 0, 1};
    std::optional<std::string> name_;
};

std::string hexString(const RGBA& color);
