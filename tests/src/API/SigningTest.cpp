#include <gtest/gtest.h>

#include "API/HashHelper.h"
#include "service/ServiceStandIn.h"

namespace {
const std::string key = "dev-sign-key-0000000000000000000000000000000000000000000";
const std::string altKey = "dev-sign-key-alt-00000000000000000000000000000000000000000";
}  // namespace

TEST(HashHelper, SignsTheSortedFormWithEitherKey) {
    HashHelper signer(key, altKey);
    // Insertion order does not matter; true becomes 1.
    net::FormParameters form{{"method", std::string("load.main")}, {"b", std::string("x")}, {"a", true}};
    EXPECT_EQ(HashHelper::signedText(form), "a=1&b=x&method=load.main");
    EXPECT_EQ(signer.sign(form, false), "l_NhkAk2OZcmFiJ_qfkACzSaEsXqwXI_o7AuSjpOB0s");
    EXPECT_EQ(signer.sign(form, true), "jzW08hV124nXtubaHO_34y4D3ppbtGtuL3_bfjzol3A");
}

TEST(HashHelper, ReplacesTrueAndFalseEverywhereAndKeepsValuesRaw) {
    struct Case {
        net::FormParameters form;
        const char* text;
    };
    const Case cases[] = {
        {{{"only_social", false}}, "only_social=0"},
        {{{"message", std::string("it is true & false=yes")}}, "message=it is 1 & 0=yes"},
        {{{"user_email", std::string("falsey@x.io")}}, "user_email=0y@x.io"},
        {{{"banner_id", std::int64_t{-7}}, {"_a", std::string("\xD8\xB3")}}, "_a=\xD8\xB3&banner_id=-7"},
    };
    for (const auto& c : cases) EXPECT_EQ(HashHelper::signedText(c.form), c.text);
}

TEST(HashHelper, SignatureIs43Base64urlCharactersAndMatchesTheService) {
    HashHelper signer(key, altKey);
    for (int i = 0; i < 200; ++i) {
        net::FormParameters form{{"method", std::string("m") + std::to_string(i)}, {"n", std::int64_t{i}}, {"flag", i % 2 == 0}};
        const std::string signature = signer.sign(form, i % 3 == 0);
        ASSERT_EQ(signature.size(), 43u);
        EXPECT_EQ(signature.find_first_of("+/="), std::string::npos);
        std::map<std::string, std::string> wire{{"method", "m" + std::to_string(i)}, {"n", std::to_string(i)}, {"flag", i % 2 == 0 ? "1" : "0"}};
        EXPECT_EQ(signature, ServiceStandIn::expectedSignature(wire, i % 3 == 0 ? altKey : key));
    }
}
