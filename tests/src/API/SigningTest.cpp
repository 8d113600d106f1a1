/*
 * Checks HashHelper. signedText joins the form as key=value pairs sorted by key and separated by
 * "&". It writes true and false as 1 and 0, both as booleans and inside string values, and leaves
 * every other character raw. sign computes an HMAC-SHA-256 of that text with the primary or the
 * alternative key and returns it as 43 base64url characters without padding. Fixed signatures,
 * worked out independently, pin down the exact result.
 */
#include <gtest/gtest.h>

#include "API/HashHelper.h"

namespace {
// Test keys; the expected signatures below hold only for these two values.
const std::string key = "dev-sign-key-0000000000000000000000000000000000000000000";
const std::string altKey = "dev-sign-key-alt-00000000000000000000000000000000000000000";
}  // namespace

TEST(HashHelper, SignsTheSortedFormWithEitherKey) {
    HashHelper signer(key, altKey);
    // Insertion order does not matter; true becomes 1.
    net::FormParameters form{{"method", std::string("load.main")}, {"b", std::string("x")}, {"a", true}};
    // Keys are sorted ("a", "b", "method") whatever the insertion order, and the boolean true is
    // written as 1.
    EXPECT_EQ(HashHelper::signedText(form), "a=1&b=x&method=load.main");
    EXPECT_EQ(signer.sign(form, false), "l_NhkAk2OZcmFiJ_qfkACzSaEsXqwXI_o7AuSjpOB0s");
    EXPECT_EQ(signer.sign(form, true), "jzW08hV124nXtubaHO_34y4D3ppbtGtuL3_bfjzol3A");
}

TEST(HashHelper, ReplacesTrueAndFalseEverywhereAndKeepsValuesRaw) {
    struct Case {
        net::FormParameters form;
        const char* text;
    };
    // Replacement also hits words inside text ("falsey" becomes "0y"), while "&" and "=" inside
    // values stay unescaped. Integers keep their sign, non-ASCII bytes pass through unchanged, and
    // "_a" sorts before "banner_id".
    const Case cases[] = {
        {{{"only_social", false}}, "only_social=0"},
        {{{"message", std::string("it is true & false=yes")}}, "message=it is 1 & 0=yes"},
        {{{"user_email", std::string("falsey@x.io")}}, "user_email=0y@x.io"},
        {{{"banner_id", std::int64_t{-7}}, {"_a", std::string("\xD8\xB3")}}, "_a=\xD8\xB3&banner_id=-7"},
    };
    for (const auto& c : cases) EXPECT_EQ(HashHelper::signedText(c.form), c.text);
}

// Signatures worked out outside this code base, with
//   printf '%s' "$TEXT" | openssl dgst -sha256 -hmac "$KEY" -binary | openssl base64 -A
// then "+" -> "-", "/" -> "_" and the "=" dropped by hand.
TEST(HashHelper, MatchesSignaturesComputedWithOpenSSL) {
    struct Case {
        const char* name;
        net::FormParameters form;
        bool alt;
        const char* signature;
    };
    // Both forms mix empty strings, separators, booleans, a negative integer and multi-line
    // non-ASCII text, so ordering, replacement and raw bytes all reach the digest.
    const Case cases[] = {
        {"a whole load.main form",
         {{"method", std::string("load.main")}, {"user_token", std::string("ut-false-1")}, {"user_id", std::string("u-1")},
          {"user_country", std::string("ir")}, {"setting_lang", std::string("fa")}, {"push_token", std::string("a b&c=d")},
          {"os_version", std::string("6.1.0-18-amd64")}, {"os_type", std::string("linux")}, {"device_token", std::string()},
          {"device_screen", std::string("1179.0x2556.0")}, {"device_scale", std::string("3.0")},
          {"device_model", std::string("x86_64")}, {"device_lang", std::string("fa")},
          {"device_id", std::string("6F1C2E0A-93B4-4C4B-9E55-0B5D1C7A2F10")}, {"app_version", std::string("1.4.2")}},
         false, "Ihdxifqfln05AS60QXr8bitU0ZPCIQsiup-74l3BKFQ"},
        {"a report with the alternative key",
         {{"method", std::string("connect.back.error")}, {"only_social", false}, {"banner_id", std::int64_t{-7}},
          {"error_info", std::string("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\n\ntrue false")}},
         true, "r1eyL_SD8hgMIDpBRJF77CjlcnZ8HexMtxIRlwhxVpo"},
    };
    // Twice over: a key already in use signs the next text as a fresh one.
    for (int round = 0; round < 2; ++round) {
        // A new signer each round, with the cases signed one after another, so signing several
        // texts with one signer must not change later results.
        HashHelper signer(key, altKey);
        for (const auto& c : cases) EXPECT_EQ(signer.sign(c.form, c.alt), c.signature) << c.name << ", round " << round;
    }
}

TEST(HashHelper, SignatureIsAlways43Base64urlCharacters) {
    HashHelper signer(key, altKey);
    for (int i = 0; i < 200; ++i) {
        // 200 forms that vary the method, an integer and a boolean, with the alternative key used
        // every third iteration.
        net::FormParameters form{{"method", std::string("m") + std::to_string(i)}, {"n", std::int64_t{i}}, {"flag", i % 2 == 0}};
        const std::string signature = signer.sign(form, i % 3 == 0);
        // A 32-byte digest always encodes to 43 unpadded base64url characters.
        ASSERT_EQ(signature.size(), 43u);
        // No "+", "/" or "=" may remain: the base64url alphabet is used and padding is dropped.
        EXPECT_EQ(signature.find_first_of("+/="), std::string::npos);
    }
}
