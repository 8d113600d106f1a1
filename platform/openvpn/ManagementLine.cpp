/*
 * Turns lines of openvpn's management interface into ManagementLine values by their prefix, and
 * quotes text for commands sent back. parse() drops one trailing carriage return, tries the
 * prefixes in turn and leaves the kind as other when none matches. State lines are split on commas
 * into fields. phase() maps the state name, and quoted() refuses control characters before
 * escaping through escaped().
 */
#include "openvpn/ManagementLine.h"

#include <vector>

namespace OpenVPN {
namespace {
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Empty fields are kept: "a,,b" gives "a", "" and "b"; text without a comma gives one field.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> result;
    for (;;) {
        const auto comma = text.find(',');
        result.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return result;
        text.remove_prefix(comma + 1);
    }
}

// The name between the first pair of single quotes.
std::string quotedName(std::string_view text) {
    const auto open = text.find('\'');
    // Without an opening quote close stays npos, so the name is empty; "Need 'Auth'
    // username/password" gives "Auth".
    const auto close = open == std::string_view::npos ? open : text.find('\'', open + 1);
    if (close == std::string_view::npos) return {};
    return std::string(text.substr(open + 1, close - open - 1));
}
}  // namespace

ManagementLine ManagementLine::parse(std::string_view line) {
    // Otherwise a line ending "\r\n" would keep "\r" in its last field or detail.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ManagementLine parsed;
    if (startsWith(line, ">HOLD:")) {
        parsed.kind = Kind::hold;
    } else if (startsWith(line, ">STATE:")) {
        // time,state,description,tunnel address,server address,server port,local address,local port,IPv6
        const auto parts = fields(line.substr(7));
        if (parts.size() < 2) return parsed;
        parsed.kind = Kind::state;
        parsed.state = std::string(parts[1]);
        if (parts.size() > 2) parsed.detail = std::string(parts[2]);
        if (parts.size() > 4) parsed.remoteAddress = std::string(parts[4]);
    } else if (startsWith(line, ">PASSWORD:Verification Failed")) {
        parsed.kind = Kind::passwordRejected;
        parsed.detail = quotedName(line);
    } else if (startsWith(line, ">PASSWORD:Need ")) {
        parsed.kind = Kind::passwordNeeded;
        parsed.detail = quotedName(line);
        // A request for a password alone leaves this false.
        parsed.needsUserName = line.find("username/password") != std::string_view::npos;
    } else if (startsWith(line, ">FATAL:")) {
        parsed.kind = Kind::fatal;
        // Seven characters skip ">FATAL:", as they skip ">STATE:" above.
        parsed.detail = std::string(line.substr(7));
    }
    return parsed;
}

ManagementLine::Phase ManagementLine::phase() const {
    if (state == "CONNECTED") return Phase::connected;
    if (state == "RECONNECTING") return Phase::reconnecting;
    if (state == "EXITING") return Phase::exiting;
    // Every other name, the empty one too, counts as connecting.
    return Phase::connecting;
}

std::optional<std::string> ManagementLine::quoted(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x00 to 0x1f and DEL are refused; bytes from 0x80 up, such as UTF-8, pass.
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    }
    return "\"" + escaped(text) + "\"";
}

std::string ManagementLine::escaped(std::string_view text) {
    std::string result;
    for (char c : text) {
        // Example: a"b\c becomes a\"b\\c.
        if (c == '\\' || c == '"') result += '\\';
        result += c;
    }
    return result;
}

}  // namespace OpenVPN
