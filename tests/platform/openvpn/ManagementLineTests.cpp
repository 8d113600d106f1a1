/*
 * Checks ManagementLine. `parse` turns one line from openvpn's management interface into a kind
 * plus the state, remote address and detail, and `phase()` maps a STATE line's state onto the
 * tunnel's phases. `quoted` turns text into a single command argument. The cases are read field by
 * field, so every expectation names all of those fields.
 */
#include <gtest/gtest.h>

#include "openvpn/ManagementLine.h"

namespace {
using OpenVPN::ManagementLine;
using Kind = ManagementLine::Kind;
using Phase = ManagementLine::Phase;

TEST(ManagementLineTest, ReadsWhatTheTunnelHostActsOn) {
    struct Case {
        const char* line;
        Kind kind;
        const char* state;
        const char* remote;
        const char* detail;
    };
    const Case cases[] = {
        {">HOLD:Waiting for hold release:0", Kind::hold, "", "", ""},
        {">STATE:1797281403,WAIT,,,,,,", Kind::state, "WAIT", "", ""},
        {">STATE:1797281403,CONNECTED,SUCCESS,192.0.2.2,198.51.100.1,1194,198.51.100.2,58320\r", Kind::state,
         "CONNECTED", "198.51.100.1", "SUCCESS"},
        {">STATE:1797281404,EXITING,auth-failure,,,,,", Kind::state, "EXITING", "", "auth-failure"},
        {">PASSWORD:Need 'Auth' username/password", Kind::passwordNeeded, "", "", "Auth"},
        {">PASSWORD:Need 'Private Key' password", Kind::passwordNeeded, "", "", "Private Key"},
        {">PASSWORD:Verification Failed: 'Auth'", Kind::passwordRejected, "", "", "Auth"},
        {">FATAL:Cannot open TUN/TAP dev /dev/net/tun: No such file or directory", Kind::fatal, "", "",
         "Cannot open TUN/TAP dev /dev/net/tun: No such file or directory"},
        {"SUCCESS: hold release succeeded", Kind::other, "", "", ""},
        {">STATE:", Kind::other, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = ManagementLine::parse(c.line);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.state, c.state);
        EXPECT_EQ(parsed.remoteAddress, c.remote);
        EXPECT_EQ(parsed.detail, c.detail);
    }
    // Only a request ending in "username/password" needs a user name; a private-key request wants
    // the password alone.
    EXPECT_TRUE(ManagementLine::parse(">PASSWORD:Need 'Auth' username/password").needsUserName);
    EXPECT_FALSE(ManagementLine::parse(">PASSWORD:Need 'Private Key' password").needsUserName);
}

TEST(ManagementLineTest, StatesMapOntoTheTunnelsPhases) {
    const std::pair<const char*, Phase> cases[] = {
        {"CONNECTING", Phase::connecting}, {"WAIT", Phase::connecting},        {"AUTH", Phase::connecting},
        {"GET_CONFIG", Phase::connecting}, {"ASSIGN_IP", Phase::connecting},   {"ADD_ROUTES", Phase::connecting},
        {"CONNECTED", Phase::connected},   {"RECONNECTING", Phase::reconnecting}, {"EXITING", Phase::exiting},
    };
    // A minimal STATE line with all later fields empty; all six setup states count as
    // `connecting`.
    for (const auto& [state, phase] : cases)
        EXPECT_EQ(ManagementLine::parse(std::string(">STATE:1,") + state + ",,,,,,").phase(), phase) << state;
}

// A password is the service's text: it must stay one argument of one command.
TEST(ManagementLineTest, QuotesAnArgumentAndRefusesOneThatWouldEndTheCommand) {
    // The text is wrapped in double quotes, and '"' and '\' are each escaped with a backslash:
    // a"b\c d becomes "a\"b\\c d". The space stays inside the quotes, and empty text gives "".
    EXPECT_EQ(ManagementLine::quoted("plain"), std::optional<std::string>("\"plain\""));
    EXPECT_EQ(ManagementLine::quoted(R"(a"b\c d)"), std::optional<std::string>(R"("a\"b\\c d")"));
    EXPECT_EQ(ManagementLine::quoted(""), std::optional<std::string>("\"\""));
    // Newline, carriage return, NUL and tab are refused with nullopt rather than escaped. The NUL
    // case needs the length 3, or the string would stop at "a".
    for (const std::string& text : {std::string("pass\nsignal SIGTERM"), std::string("pass\r"), std::string("a\0b", 3),
                                   std::string("tab\there")})
        EXPECT_EQ(ManagementLine::quoted(text), std::nullopt) << text;
}

}  // namespace
