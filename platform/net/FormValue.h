#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace net {

// One value of a form: a text, a whole number or a Boolean.
using FormValue = std::variant<std::string, std::int64_t, bool>;
// A form keyed by field name; the map keeps a stable (sorted) order.
using FormParameters = std::map<std::string, FormValue>;

}  // namespace net
