/*
 * Reads layout-file JSON into typed values. Each parse checks the JSON type and writes out only on
 * success. It returns nullopt then, and an error text otherwise, so a failed read leaves out as it
 * was.
 */
#include "uikit/LayoutValue.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

// Example: {"a", "b"} gives: expected one of "a", "b".
std::string expectedOneOf(const std::vector<std::string>& names) {
    std::string text = "expected one of";
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", \"" : " \"") + names[i] + "\"";
    return text;
}

// Any JSON number is accepted, whole numbers included.
std::optional<std::string> LayoutValue<double>::parse(const json& value, std::optional<double>& out) {
    if (!value.is_number()) return "expected a number";
    out = value.get<double>();
    return std::nullopt;
}

std::optional<std::string> LayoutValue<int>::parse(const json& value, std::optional<int>& out) {
    // A number with a fraction, such as 1.5, is rejected.
    if (!value.is_number_integer()) return "expected a whole number";
    out = value.get<int>();
    return std::nullopt;
}

std::optional<std::string> LayoutValue<bool>::parse(const json& value, std::optional<bool>& out) {
    if (!value.is_boolean()) return "expected true or false";
    out = value.get<bool>();
    return std::nullopt;
}

std::optional<std::string> LayoutValue<std::string>::parse(const json& value, std::optional<std::string>& out) {
    if (!value.is_string()) return "expected a text";
    out = value.get<std::string>();
    return std::nullopt;
}

std::optional<std::string> LayoutValue<UIColor>::parse(const json& value, std::optional<UIColor>& out) {
    std::optional<UIColor> color;
    if (value.is_string()) {
        const auto text = value.get<std::string>();
        // Hex is tried first, then the three fixed names, then the catalogue. An object with both
        // "white" and "name" takes the white branch.
        if (auto hex = UIColor::parseHex(text)) color = UIColor(*hex);
        else if (text == "clear") color = UIColor::clear();
        else if (text == "white") color = UIColor::white();
        else if (text == "black") color = UIColor::black();
        else if (!(color = UIColor::named(text))) return "no colour named \"" + text + "\"";
    } else if (value.is_object() && value.contains("white") && value["white"].is_number()) {
        color = UIColor::white(value["white"].get<double>(), 1);
    } else if (value.is_object() && value.contains("name") && value["name"].is_string()) {
        const auto name = value["name"].get<std::string>();
        if (!(color = UIColor::named(name))) return "no colour named \"" + name + "\"";
    } else {
        return "expected a colour (hex, name, {\"name\"} or {\"white\"})";
    }
    // Only objects carry alpha, applied after the base colour: {"white": 0.5, "alpha": 0.3} gives
    // white 0.5 at alpha 0.3. Every branch above either sets color or returns, so it is set here.
    if (value.is_object() && value.contains("alpha")) {
        if (!value["alpha"].is_number()) return "expected a number for the colour's alpha";
        color = color->withAlphaComponent(value["alpha"].get<double>());
    }
    out = *color;
    return std::nullopt;
}

std::optional<std::string> LayoutValue<std::optional<UIColor>>::parse(const json& value, std::optional<std::optional<UIColor>>& out) {
    // JSON null is read as "no colour", stored as an empty inner value, while out itself holds a
    // value. A bad colour returns its error and leaves out unset.
    if (value.is_null()) {
        out.emplace(std::nullopt);
        return std::nullopt;
    }
    std::optional<UIColor> color;
    if (auto error = LayoutValue<UIColor>::parse(value, color)) return error;
    out.emplace(color);
    return std::nullopt;
}

std::optional<std::string> LayoutValue<UIFont>::parse(const json& value, std::optional<UIFont>& out) {
    if (!value.is_object()) return "expected a font ({\"name\", \"size\"} or {\"size\", \"bold\"})";
    // A missing size means 17. The name form ignores "bold".
    const auto size = value.value("size", json(17));
    if (!size.is_number()) return "expected a number for the font's size";
    if (value.contains("name")) {
        if (!value["name"].is_string()) return "expected a text for the font's name";
        const auto name = value["name"].get<std::string>();
        auto font = UIFont::named(name, size.get<double>());
        if (!font) return "no font named \"" + name + "\"";
        out = *font;
        return std::nullopt;
    }
    const auto bold = value.value("bold", json(false));
    if (!bold.is_boolean()) return "expected true or false for the font's bold";
    out = bold.get<bool>() ? UIFont::boldSystemFont(size.get<double>()) : UIFont::systemFont(size.get<double>());
    return std::nullopt;
}

std::optional<std::string> LayoutValue<UIImage>::parse(const json& value, std::optional<UIImage>& out) {
    if (!value.is_string()) return "expected an image name";
    auto image = UIImage::named(value.get<std::string>());
    if (!image) return "no image named \"" + value.get<std::string>() + "\"";
    out = *image;
    return std::nullopt;
}

std::optional<std::string> LayoutValue<json>::parse(const json& value, std::optional<json>& out) {
    // Any value is accepted and copied.
    out = value;
    return std::nullopt;
}
