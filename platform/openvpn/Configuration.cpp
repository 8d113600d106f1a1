/*
 * Answers queries over directives kept in file order and inline blocks kept by name. Lookups by
 * name take the first match, while remotes and verbosity walk every directive.
 */
#include "openvpn/Configuration.h"

#include <charconv>
#include <limits>

namespace OpenVPN {

Configuration::Configuration(std::vector<Directive> directives, std::map<std::string, std::string> blocks,
                             std::string text)
    : directives_(std::move(directives)), blocks_(std::move(blocks)), text_(std::move(text)) {}

std::optional<std::vector<std::string>> Configuration::directive(const std::string& name) const {
    for (const auto& directive : directives_) {
        if (directive.name == name) return directive.arguments;
    }
    return std::nullopt;
}

std::optional<std::string> Configuration::block(const std::string& name) const {
    auto found = blocks_.find(name);
    if (found == blocks_.end()) return std::nullopt;
    return found->second;
}

std::vector<Configuration::Remote> Configuration::remotes() const {
    std::vector<Remote> result;
    // A remote without its own protocol takes the first argument of the first proto directive. For
    // example, "proto udp" followed by "remote a 1194" gives host a, port 1194 and protocol udp.
    const auto defaultProtocol = directive("proto");
    for (const auto& directive : directives_) {
        // A bare "remote" with no host is skipped.
        if (directive.name != "remote" || directive.arguments.empty()) continue;
        Remote remote{directive.arguments[0], std::nullopt, std::nullopt};
        if (directive.arguments.size() > 1) remote.port = directive.arguments[1];
        if (directive.arguments.size() > 2) {
            remote.protocol = directive.arguments[2];
        } else if (defaultProtocol && !defaultProtocol->empty()) {
            remote.protocol = defaultProtocol->front();
        }
        result.push_back(std::move(remote));
    }
    return result;
}

std::optional<int> Configuration::verbosity() const {
    std::optional<int> level;
    for (const auto& directive : directives_) {
        if (directive.name != "verb") continue;
        const std::string word = directive.arguments.empty() ? std::string() : directive.arguments.front();
        int value = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        // Each verb overwrites the previous one, so the last one counts. "verb 3" gives 3, while
        // "verb", "verb -1" or "verb 3x" give INT_MAX.
        level = error == std::errc() && end == word.data() + word.size() && value >= 0 ? value : std::numeric_limits<int>::max();
    }
    return level;
}

}  // namespace OpenVPN
