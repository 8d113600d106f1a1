#include "openvpn/ConfigurationParser.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace OpenVPN {
namespace {

// Directives that run a command, load code, talk to a local control port, or
// write (or read further) files at a path the configuration chooses.
const std::set<std::string>& refusedDirectives() {
    static const std::set<std::string> names{"up",
                                             "down",
                                             "script-security",
                                             "plugin",
                                             "management",
                                             "log",
                                             "log-append",
                                             "status",
                                             "writepid",
                                             "tls-verify",
                                             "auth-user-pass-verify",
                                             "client-connect",
                                             "client-disconnect",
                                             "learn-address",
                                             "ipchange",
                                             "route-up",
                                             "route-pre-down",
                                             "iproute",
                                             "tls-export-cert",
                                             "tls-crypt-v2-verify",
                                             "ifconfig-pool-persist",
                                             "replay-persist",
                                             "daemon",
                                             "syslog",
                                             "cd",
                                             "chroot",
                                             "config",
                                             "tmp-dir"};
    return names;
}

std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\f\v");
    if (begin == std::string::npos) return "";
    const auto end = text.find_last_not_of(" \t\r\f\v");
    return text.substr(begin, end - begin + 1);
}

bool isComment(const std::string& line) { return line.empty() || line[0] == '#' || line[0] == ';'; }

// Splits a directive line into words; quotes group words, a backslash escapes.
std::optional<std::vector<std::string>> words(const std::string& line) {
    std::vector<std::string> result;
    std::string current;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else if (c == '\\' && quote == '"' && i + 1 < line.size()) {
                current += line[++i];
            } else {
                current += c;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) result.push_back(current);
            current.clear();
            inWord = false;
        } else if ((c == '#' || c == ';') && !inWord) {
            break;  // a comment after the words
        } else if (c == '\\' && i + 1 < line.size()) {
            current += line[++i];
            inWord = true;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (quote) return std::nullopt;
    if (inWord) result.push_back(current);
    return result;
}

ConfigurationError error(ConfigurationError::Kind kind, std::string directive, std::string text) {
    return ConfigurationError{kind, std::move(directive), std::move(text)};
}

std::optional<ConfigurationError> refusal(const std::string& name) {
    if (!ConfigurationParser::isRefused(name)) return std::nullopt;
    return error(ConfigurationError::Kind::unsupportedDirective, name, "Unsupported directive: " + name);
}

struct Parsed {
    std::vector<Configuration::Directive> directives;
    std::map<std::string, std::string> blocks;
    std::vector<std::string> nestedRemotes;
};

std::optional<ConfigurationError> parseLines(const std::string& text, Parsed& out, bool nested) {
    std::istringstream stream(text);
    std::string raw;
    std::optional<std::string> openBlock;
    std::string blockContent;
    while (std::getline(stream, raw)) {
        const std::string line = trim(raw);
        if (openBlock) {
            if (line == "</" + *openBlock + ">") {
                if (*openBlock == "connection") {
                    // A connection profile holds directives of its own.
                    Parsed inner;
                    if (auto failure = parseLines(blockContent, inner, true)) return failure;
                    for (const auto& directive : inner.directives)
                        if (directive.name == "remote" && !directive.arguments.empty())
                            out.nestedRemotes.push_back(directive.arguments.front());
                }
                out.blocks[*openBlock] += blockContent;
                openBlock.reset();
                blockContent.clear();
            } else {
                blockContent += raw;
                if (!blockContent.empty() && blockContent.back() == '\r') blockContent.pop_back();
                blockContent += '\n';
            }
            continue;
        }
        if (isComment(line)) continue;
        if (line.front() == '<') {
            if (line.size() < 3 || line.back() != '>' || line[1] == '/' || nested)
                return error(ConfigurationError::Kind::malformed, line, "Unexpected tag: " + line);
            const std::string name = line.substr(1, line.size() - 2);
            if (auto refused = refusal(name)) return refused;
            openBlock = name;
            continue;
        }
        auto parts = words(line);
        if (!parts) return error(ConfigurationError::Kind::malformed, line, "Unterminated quote: " + line);
        if (parts->empty()) continue;
        std::string name = parts->front();
        if (name.rfind("--", 0) == 0) name.erase(0, 2);
        if (auto refused = refusal(name)) return refused;
        out.directives.push_back({name, std::vector<std::string>(parts->begin() + 1, parts->end())});
    }
    if (openBlock)
        return error(ConfigurationError::Kind::malformed, *openBlock, "Unterminated block: <" + *openBlock + ">");
    return std::nullopt;
}

}  // namespace

bool ConfigurationParser::isRefused(const std::string& directive) {
    if (refusedDirectives().count(directive)) return true;
    // Every management-* option belongs to the local control port.
    return directive.rfind("management-", 0) == 0 || directive.rfind("plugin", 0) == 0;
}

ConfigurationParser::Result ConfigurationParser::parsed(const std::string& text) {
    Parsed parsed;
    if (auto failure = parseLines(text, parsed, false)) return Result{std::nullopt, failure};
    const bool hasRemote = std::any_of(parsed.directives.begin(), parsed.directives.end(), [](const auto& directive) {
        return directive.name == "remote" && !directive.arguments.empty();
    });
    if (!hasRemote && parsed.nestedRemotes.empty())
        return Result{std::nullopt, error(ConfigurationError::Kind::missingRemote, "remote",
                                          "The configuration names no remote server.")};
    return Result{Configuration(std::move(parsed.directives), std::move(parsed.blocks), text), std::nullopt};
}

}  // namespace OpenVPN
