#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace OpenVPN {

// One line that openvpn writes on its management interface, as far as the
// tunnel host acts on it.
struct ManagementLine {
    enum class Kind {
        hold,              // waits for "hold release"
        state,             // ">STATE:": name, and the server's address once connected
        passwordNeeded,    // ">PASSWORD:Need '<type>' ..."
        passwordRejected,  // ">PASSWORD:Verification Failed: '<type>'" (the server's AUTH_FAILED)
        fatal,             // ">FATAL:": openvpn gives up
        other
    };
    // What a state means for the tunnel: on its way (WAIT, AUTH, GET_CONFIG,
    // ASSIGN_IP, ADD_ROUTES and the like), up, coming back, or going down.
    enum class Phase { connecting, connected, reconnecting, exiting };

    Kind kind = Kind::other;
    std::string state;          // CONNECTED, RECONNECTING, ...
    std::string remoteAddress;  // the server's address, in a CONNECTED state
    std::string detail;         // a password's type, a fatal error's text, a state's reason
    bool needsUserName = false;

    static ManagementLine parse(std::string_view line);
    Phase phase() const;

    // text as one argument of a management command: in double quotes, with
    // backslashes and quotes escaped. None when it holds a control character,
    // which would end the command early and start another.
    static std::optional<std::string> quoted(std::string_view text);
    // text with backslashes and quotes escaped, as quoted() puts it between
    // its quotes; control characters are left as they are.
    static std::string escaped(std::string_view text);
};

}  // namespace OpenVPN
