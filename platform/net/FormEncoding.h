#pragma once

#include <string>
#include <string_view>

#include "net/FormValue.h"

namespace net {

// application/x-www-form-urlencoded, written strictly: everything but the
// unreserved characters (letters, digits, "-", ".", "_", "~") is
// percent-encoded, "+" and spaces included, so no value can change the shape
// of the form.
class FormEncoding {
public:
    static constexpr const char* contentType = "application/x-www-form-urlencoded; charset=utf-8";

    // The value as it travels: Booleans as 1 and 0, numbers in decimal.
    static std::string wireText(const FormValue& value);
    static std::string percentEncode(std::string_view text);
    // "key=value&key=value" in key order.
    static std::string encode(const FormParameters& parameters);
    // Reverse of encode(); "+" reads as a space, as form decoders do.
    static FormParameters decode(std::string_view body);
};

}  // namespace net
