#pragma once

#include <optional>
#include <string>

// A font by name and point size. Only registered names resolve: the system
// fonts and the font files the app registers from its bundle.
class UIFont {
public:
    UIFont(std::string name, double pointSize) : name_(std::move(name)), pointSize_(pointSize) {}

    // The registered font of that name, or none.
    static std::optional<UIFont> named(const std::string& name, double size);
    static UIFont systemFont(double size) { return UIFont(".SFUI-Regular", size); }
    static UIFont boldSystemFont(double size) { return UIFont(".SFUI-Bold", size); }
    // Makes a font name available (the app registers its bundled font files).
    static void registerFont(const std::string& name);
    static bool isRegistered(const std::string& name);

    const std::string& fontName() const { return name_; }
    double pointSize() const { return pointSize_; }
    UIFont withSize(double size) const { return UIFont(name_, size); }
    // Headless metrics: an average glyph advance and a line height.
    double averageAdvance() const { return pointSize_ * 0.5; }
    double lineHeight() const { return pointSize_ * 1.2; }

    bool operator==(const UIFont&) const = default;

private:
    std::string name_;
    double pointSize_;
};
