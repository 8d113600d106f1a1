/*
 * Turns OpenVPN client configuration text into a Configuration, or into the first error found.
 * parseLines walks the text line by line: it rejects control characters, collects inline blocks
 * verbatim until their closing tag, splits other lines with words and has judge check each
 * directive against an allow-list. A <connection> block is parsed again with a narrower list, and
 * only the hosts of its remotes are noted. parsed then requires at least one remote, top-level or
 * nested, and keeps the original text.
 */
#include "openvpn/ConfigurationParser.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace OpenVPN {
namespace {

using Names = std::set<std::string, std::less<>>;

// The client directives a mobile OpenVPN client honours. Whatever is not here
// is refused: commands and scripts, plugins and engines, local control ports,
// files to read or write, server and peer-to-peer options, and anything new
// this client cannot judge. Keys, certificates and credentials arrive only as
// inline blocks.
const Names& clientDirectives() {
    // Built once and shared. Names are matched exactly and case-sensitively, after any leading
    // "--" is dropped.
    static const Names names{
        // Reaching the server
        "client", "tls-client", "pull", "dev", "dev-type", "proto", "remote", "remote-random",
        "remote-random-hostname", "port", "rport", "nobind", "float", "resolv-retry", "connect-retry",
        "connect-retry-max", "connect-timeout", "server-poll-timeout", "explicit-exit-notify", "http-proxy",
        "http-proxy-option", "persist-key", "persist-tun", "keepalive", "ping", "ping-restart", "ping-exit",
        "inactive", "tun-mtu", "mssfix", "sndbuf", "rcvbuf",
        // TLS and the data channel
        "key-direction", "remote-cert-tls", "remote-cert-ku", "remote-cert-eku", "ns-cert-type", "verify-x509-name",
        "peer-fingerprint", "tls-version-min", "tls-version-max", "tls-cipher", "tls-ciphersuites", "tls-groups",
        "tls-cert-profile", "tls-timeout", "hand-window", "tran-window", "reneg-sec", "reneg-bytes", "reneg-pkts",
        "cipher", "data-ciphers", "data-ciphers-fallback", "ncp-ciphers", "auth", "compress", "comp-lzo",
        "allow-compression",
        // Credentials and what the client tells the server
        "auth-user-pass", "auth-retry", "auth-nocache", "static-challenge", "push-peer-info", "setenv",
        // Routes and name servers
        "redirect-gateway", "redirect-private", "route", "route-ipv6", "route-nopull", "route-metric",
        "dhcp-option", "dns", "block-ipv6", "block-outside-dns", "tun-ipv6",
        // The tunnel's own log
        "verb", "mute", "mute-replay-warnings"};
    return names;
}

// What a <connection> profile may hold: how to reach one server.
const Names& connectionDirectives() {
    // Inside a profile only these directives pass; any other directive is refused as unsupported.
    static const Names names{"remote",          "proto",           "port",          "rport",
                             "nobind",          "float",           "http-proxy",    "http-proxy-option",
                             "connect-retry",   "connect-retry-max", "connect-timeout", "server-poll-timeout",
                             "explicit-exit-notify", "tun-mtu",    "mssfix"};
    return names;
}

const Names& inlineBlocks() {
    // A tag outside this set is refused. The contents of these blocks are stored verbatim, and
    // only <connection> is parsed further.
    static const Names names{"ca",       "cert",       "key",           "extra-certs",          "tls-auth",
                             "tls-crypt", "tls-crypt-v2", "pkcs12",     "crl-verify",           "auth-user-pass",
                             "http-proxy-user-pass", "peer-fingerprint", "connection"};
    return names;
}

ConfigurationError error(ConfigurationError::Kind kind, std::string directive, std::string text) {
    return ConfigurationError{kind, std::move(directive), std::move(text)};
}

ConfigurationError refused(const std::string& name, const std::string& why = "Unsupported directive: ") {
    return error(ConfigurationError::Kind::unsupportedDirective, name, why + name);
}

// OpenVPN splits on what isspace() takes in the C locale; so do we.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab is the one control byte allowed, since it separates words, and DEL counts as a control
    // byte. A trailing carriage return is stripped before this check.
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

std::string trim(const std::string& text) {
    // Only spaces and tabs are trimmed, which are the only blanks isControl lets through besides
    // printable ones.
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// ConfigurationParser::words.
std::optional<std::vector<std::string>> words(const std::string& line) {
    // The state records whether the parser is between words, inside a plain word, or inside double
    // or single quotes.
    enum class State { between, plain, doubleQuoted, singleQuoted };
    std::vector<std::string> result;
    std::string word;
    State state = State::between;
    bool escaped = false;
    auto endWord = [&] {
        result.push_back(std::move(word));
        word.clear();
        state = State::between;
    };
    for (char c : line) {
        // A backslash escapes the next character everywhere except inside single quotes, where it
        // is kept as written.
        if (!escaped && c == '\\' && state != State::singleQuoted) {
            escaped = true;
            continue;
        }
        const bool literal = escaped;
        escaped = false;
        switch (state) {
            case State::between:
                if (isSpace(c)) break;
                // A comment mark ends the line only where a word could start. Inside a word or
                // quotes it is an ordinary character, so "a#b" stays one word.
                if (c == '#' || c == ';') return result;
                if (!literal && c == '"') {
                    state = State::doubleQuoted;
                } else if (!literal && c == '\'') {
                    state = State::singleQuoted;
                } else {
                    word += c;
                    state = State::plain;
                }
                break;
            case State::plain:
                if (!literal && isSpace(c)) {
                    endWord();
                } else {
                    word += c;
                }
                break;
            case State::doubleQuoted:
                if (!literal && c == '"') {
                    endWord();
                } else {
                    word += c;
                }
                break;
            case State::singleQuoted:
                if (c == '\'') {
                    endWord();
                } else {
                    word += c;
                }
                break;
        }
    }
    // A trailing backslash or an unclosed quote makes the line malformed. An empty quoted string
    // "" still yields an empty word through endWord.
    if (escaped || state == State::doubleQuoted || state == State::singleQuoted) return std::nullopt;
    if (state == State::plain) result.push_back(std::move(word));
    return result;
}

// Why this directive cannot be taken, or none. "setenv opt X ..." is X marked
// optional, so X is judged in its place.
std::optional<ConfigurationError> judge(std::vector<std::string>& parts, const Names& allowed) {
    // "setenv opt block-outside-dns" is judged and stored as block-outside-dns. "setenv opt" alone
    // has only two words and stays setenv.
    if (parts.size() > 2 && parts[0] == "setenv" && parts[1] == "opt") parts.erase(parts.begin(), parts.begin() + 2);
    const std::string& name = parts.front();
    // parts is never empty here: the caller skips empty lines, and the erase above keeps at least
    // one word.
    if (!allowed.count(name)) return refused(name);
    // A word after auth-user-pass names a file of credentials; so does a
    // third word of http-proxy other than its two automatic modes.
    if (name == "auth-user-pass" && parts.size() > 1) return refused(name, "Credentials from a file: ");
    // "http-proxy h 8080 auto" is kept, while any other fourth word, such as a file name, is
    // refused.
    if (name == "http-proxy" && parts.size() > 3 && parts[3] != "auto" && parts[3] != "auto-nct")
        return refused(name, "Credentials from a file: ");
    return std::nullopt;
}

struct Parsed {
    std::vector<Configuration::Directive> directives;
    std::map<std::string, std::string> blocks;
    std::vector<std::string> nestedRemotes;
};

std::optional<ConfigurationError> parseLines(const std::string& text, Parsed& out, bool inConnection) {
    std::istringstream stream(text);
    std::string raw;
    std::optional<std::string> openBlock;
    std::string blockContent;
    int number = 0;
    while (std::getline(stream, raw)) {
        ++number;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();  // a Windows line end
        // The check runs on the raw line, so comments and block contents may not hold control
        // bytes either.
        if (std::any_of(raw.begin(), raw.end(), isControl))
            return error(ConfigurationError::Kind::malformed, "",
                         "Control character in line " + std::to_string(number));
        const std::string line = trim(raw);
        if (openBlock) {
            // Inside a block, only the exact closing tag (after trimming) ends it. Every other
            // line, tags and comments included, is kept raw with its leading blanks.
            if (line == "</" + *openBlock + ">") {
                if (*openBlock == "connection") {
                    Parsed inner;
                    // A profile is judged with the narrower list and with tags refused. Its
                    // directives are not added to the top level; only the hosts of its remotes are
                    // noted so that parsed() accepts it.
                    if (auto failure = parseLines(blockContent, inner, true)) return failure;
                    for (const auto& directive : inner.directives)
                        if (directive.name == "remote" && !directive.arguments.empty())
                            out.nestedRemotes.push_back(directive.arguments.front());
                }
                // Repeated blocks with the same name, such as two <connection> profiles, are
                // joined into one entry.
                out.blocks[*openBlock] += blockContent;
                openBlock.reset();
                blockContent.clear();
            } else {
                blockContent += raw + '\n';
            }
            continue;
        }
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '<') {
            // A closing tag with no open block, a tag shorter than "<x>", a line such as "<ca"
            // without '>' and any tag inside <connection> are all malformed.
            if (line.size() < 3 || line.back() != '>' || line[1] == '/' || inConnection)
                return error(ConfigurationError::Kind::malformed, line, "Unexpected tag: " + line);
            const std::string name = line.substr(1, line.size() - 2);
            if (!inlineBlocks().count(name)) return refused(name, "Unsupported block: ");
            openBlock = name;
            continue;
        }
        auto parts = words(line);
        if (!parts) return error(ConfigurationError::Kind::malformed, line, "Unterminated quote or escape: " + line);
        if (parts->empty()) continue;
        // A name written as a command-line option, such as "--remote", is taken under its plain
        // name.
        if (parts->front().rfind("--", 0) == 0) parts->front().erase(0, 2);
        if (auto refusal = judge(*parts, inConnection ? connectionDirectives() : clientDirectives())) return refusal;
        out.directives.push_back({parts->front(), std::vector<std::string>(parts->begin() + 1, parts->end())});
    }
    if (openBlock)
        return error(ConfigurationError::Kind::malformed, *openBlock, "Unterminated block: <" + *openBlock + ">");
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> ConfigurationParser::words(const std::string& line) {
    return OpenVPN::words(line);
}

ConfigurationParser::Result ConfigurationParser::parsed(const std::string& text) {
    Parsed parsed;
    if (auto failure = parseLines(text, parsed, false)) return Result{std::nullopt, failure};
    // A remote counts only with a host, so text whose only remote is a bare "remote" fails with
    // missingRemote.
    const bool hasRemote = std::any_of(parsed.directives.begin(), parsed.directives.end(), [](const auto& directive) {
        return directive.name == "remote" && !directive.arguments.empty();
    });
    if (!hasRemote && parsed.nestedRemotes.empty())
        return Result{std::nullopt, error(ConfigurationError::Kind::missingRemote, "remote",
                                          "The configuration names no remote server.")};
    return Result{Configuration(std::move(parsed.directives), std::move(parsed.blocks), text), std::nullopt};
}

}  // namespace OpenVPN
