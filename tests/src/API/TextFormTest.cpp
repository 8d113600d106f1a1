/*
 * Checks TextForm::describe, which writes a form or a JSON object as one bracketed line of key:
 * value pairs sorted by key. String values are compared against nlohmann::json's own compact
 * rendering, so any difference in quoting or escaping shows up. Secret fields are masked, and one
 * named field can be left out.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "API/TextForm.h"

namespace {
// How the library writes a text: the rendering every value must match.
std::string libraryText(const std::string& text) {
    // This is a compact dump that keeps non-ASCII as raw UTF-8 rather than escaping it. Invalid
    // UTF-8 is replaced with U+FFFD instead of throwing, so even the broken-bytes value has an
    // expected string.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

// Plain values are written as they are, the others escaped as the library
// escapes them; forms and replies alike.
TEST(TextForm, ValuesAreQuotedAsTheLibraryQuotesThem) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL in the string; a plain literal would end the value at
    // it.
    const std::string values[] = {"load.main", "", "1170.0x2532.0", "say \"hi\"", "back\\slash", "two\nlines", "tab\there",
                                    "nul\0byte"s, "\x01\x1f", "del\x7f", "caf\xC3\xA9", "broken \xFF\xFE utf-8",
                                    "</script>&"};
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(TextForm::describe(net::FormParameters{{"k", value}}), "[\"k\": " + libraryText(value) + "]");
        EXPECT_EQ(TextForm::describe(nlohmann::json{{"k", value}}), "[\"k\": " + libraryText(value) + "]");
        EXPECT_EQ(TextForm::describe(net::FormParameters{{value, std::int64_t{1}}}), "[" + libraryText(value) + ": 1]");
    }
}

TEST(TextForm, SecretsAreMaskedAndALeftOutFieldIsNotWritten) {
    const net::FormParameters form{{"auth_code", std::string("c0de")}, {"method", std::string("ticket.send")},
                                   {"only_social", false},               {"banner_id", std::int64_t{-7}},
                                   {"tech_info", std::string("log")},    {"user_token", std::string("t0ken")}};
    EXPECT_EQ(TextForm::describe(form, "tech_info"),
              R"(["auth_code": "<masked>", "banner_id": -7, "method": "ticket.send", "only_social": false, "user_token": "<masked>"])");
    // Leaving out the only field gives the same "[:]" as a form with no fields.
    EXPECT_EQ(TextForm::describe(net::FormParameters{{"tech_info", std::string("log")}}, "tech_info"), "[:]");
    EXPECT_EQ(TextForm::describe(net::FormParameters{}), "[:]");
    // Masking goes by key, so even the number 1234 is masked; the nested array is written inline
    // with ", " between items.
    EXPECT_EQ(TextForm::describe(nlohmann::json{{"verification_code", 1234}, {"list", {1, "a"}}}),
              R"(["list": [1, "a"], "verification_code": "<masked>"])");
}
