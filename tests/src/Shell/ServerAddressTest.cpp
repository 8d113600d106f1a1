/*
 * Runs isServerAddress over a table of texts and the verdict each must get, and reports any
 * mismatch with the text in quotes so that empty or newline-ending input stays visible.
 */
#include <gtest/gtest.h>

#include "Shell/ServerAddress.h"

TEST(ServerAddress, AcceptsHttpsAndBareAddressesOnly) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // Only https or no scheme passes, and the port must lie in 1..65535. A query, a fragment, a
    // user part, a label starting with a hyphen, an empty label, an unclosed bracket and trailing
    // whitespace are all refused.
    const Case cases[] = {
        {"api.corvel.test", true},
        {"https://api.corvel.test/v1/", true},
        {"127.0.0.1:8443/v1/", true},
        {"https://[::1]:8443/v1/", true},
        {"sub-domain.example.com:65535", true},
        {"", false},
        {"http://api.corvel.test/v1/", false},
        {"ftp://api.corvel.test", false},
        {"HTTPS://api.corvel.test", false},
        {"https://", false},
        {"api.corvel.test:0", false},
        {"api.corvel.test:65536", false},
        {"api.corvel.test:80a", false},
        {"api corvel.test", false},
        {"api.corvel.test/v1/?x=1", false},
        {"api.corvel.test/v1/#frag", false},
        {"user@api.corvel.test", false},
        {"-bad.example.com", false},
        {"api..corvel.test", false},
        {"[::1", false},
        {"api.corvel.test\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isServerAddress(c.text), c.accepted) << '"' << c.text << '"';
}
