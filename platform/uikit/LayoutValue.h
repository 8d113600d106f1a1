#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "uikit/UIColor.h"
#include "uikit/UIFont.h"
#include "uikit/UIImage.h"

// Reads one property value of a layout file as a V. parse returns an error
// text (what was expected) when the value does not fit.
template <class V>
struct LayoutValue;

#define CORVEL_LAYOUT_VALUE(V)                                                  \
    template <>                                                                 \
    struct LayoutValue<V> {                                                     \
        static std::optional<std::string> parse(const nlohmann::json&, std::optional<V>& out); \
    }
CORVEL_LAYOUT_VALUE(double);
CORVEL_LAYOUT_VALUE(int);
CORVEL_LAYOUT_VALUE(bool);
CORVEL_LAYOUT_VALUE(std::string);
// A hex text ("#RRGGBB[AA]"), "clear", "white", "black", a colour name of the
// catalogue, {"name", "alpha"} or {"white", "alpha"}.
CORVEL_LAYOUT_VALUE(UIColor);
// The same, or null for none.
CORVEL_LAYOUT_VALUE(std::optional<UIColor>);
// {"name", "size"} of a bundled font, or {"size", "bold"} of the system font.
CORVEL_LAYOUT_VALUE(UIFont);
// The name of a bundled image.
CORVEL_LAYOUT_VALUE(UIImage);
// Any value, for setters that read it themselves.
CORVEL_LAYOUT_VALUE(nlohmann::json);
#undef CORVEL_LAYOUT_VALUE

// One of a fixed set of names.
template <class E>
using LayoutNames = std::vector<std::pair<std::string, E>>;
std::string expectedOneOf(const std::vector<std::string>& names);
