/*
 * Checks that FormEncoding::encode percent-encodes every byte except ASCII letters, digits and
 * -._~. It writes bools as 1 or 0 and integers in decimal, and joins pairs in key order.
 * FormEncoding::decode gives each value back as a string.
 */
#include <gtest/gtest.h>

#include "net/FormEncoding.h"

using net::FormEncoding;
using net::FormParameters;

TEST(FormEncoding, EncodesValuesSoNoValueChangesTheFormShape) {
    struct Case {
        net::FormValue value;
        const char* wire;
    };
    // A space becomes %20, never "+", so a literal "+" (sent as %2B) cannot be mistaken for a
    // space. Each byte above 0x7F is written as its own uppercase hex escape.
    const Case cases[] = {
        {std::string("a+b"), "a%2Bb"},
        {std::string("x&y=z"), "x%26y%3Dz"},
        {std::string("two words"), "two%20words"},
        {std::string("a/b?c#d"), "a%2Fb%3Fc%23d"},
        {std::string("-._~"), "-._~"},
        {std::string("\xD8\xB3"), "%D8%B3"},
        // The edges of the letters and digits, and a byte some locales call a letter.
        {std::string("AZaz09@[`{/:\xE9"), "AZaz09%40%5B%60%7B%2F%3A%E9"},
        {true, "1"},
        {false, "0"},
        {std::int64_t{-42}, "-42"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormEncoding::encode(FormParameters{{"k", c.value}}), std::string("k=") + c.wire);
    }
}

TEST(FormEncoding, JoinsPairsInKeyOrderAndDecodesBack) {
    FormParameters form{{"method", std::string("load.main")}, {"a_b", std::string("1 + 1 = 2 & more")}, {"flag", true}};
    const std::string body = FormEncoding::encode(form);
    // The keys come out sorted (a_b, flag, method), not in the order they were given.
    EXPECT_EQ(body, "a_b=1%20%2B%201%20%3D%202%20%26%20more&flag=1&method=load.main");
    const auto decoded = FormEncoding::decode(body);
    EXPECT_EQ(std::get<std::string>(decoded.at("a_b")), "1 + 1 = 2 & more");
    // A bool comes back as the string "1"; decode does not keep the type.
    EXPECT_EQ(std::get<std::string>(decoded.at("flag")), "1");
}
