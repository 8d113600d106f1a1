#include "App/TextHelpers.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "App/HtmlTextReader.h"
#include "foundation/StandardOutput.h"
#include "foundation/JSONReading.h"

std::optional<nlohmann::json> jsonStringToDictionary(const std::string& text) {
    std::string error;
    nlohmann::json value = JSONReading::parse(text, &error);
    if (value.is_discarded()) {
        StandardOutput::print(error);
        return std::nullopt;
    }
    if (value.is_object()) return value;
    // Only an object or an array may stand at the top level; a bare value is a
    // malformed payload rather than a well-formed one of the wrong shape.
    if (!value.is_array()) StandardOutput::print("JSON text did not start with an array or an object");
    return std::nullopt;
}

AttributedString htmlToAttributedString(const std::string& html) { return HtmlTextReader::read(html); }

std::string clockString(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // 2^63 is the first double past the signed 64-bit range.
    constexpr double limit = 9223372036854775808.0;
    std::int64_t whole = seconds >= limit ? std::numeric_limits<std::int64_t>::max()
                                          : static_cast<std::int64_t>(seconds);
    std::int64_t hours = whole / 3600;
    std::int64_t minutes = (whole - hours * 3600) / 60;
    std::int64_t rest = whole - hours * 3600 - minutes * 60;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, hours, minutes, rest);
    return buffer;
}
