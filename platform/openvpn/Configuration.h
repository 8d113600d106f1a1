#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace OpenVPN {

// A parsed client configuration: its directives in order and its inline blocks.
class Configuration {
public:
    struct Directive {
        std::string name;
        std::vector<std::string> arguments;
        bool operator==(const Directive&) const = default;
    };
    struct Remote {
        std::string host;
        std::optional<std::string> port;
        std::optional<std::string> protocol;
        bool operator==(const Remote&) const = default;
    };

    Configuration(std::vector<Directive> directives, std::map<std::string, std::string> blocks, std::string text);

    const std::vector<Directive>& directives() const { return directives_; }
    // Arguments of the first directive with this name.
    std::optional<std::vector<std::string>> directive(const std::string& name) const;
    // Content of an inline block such as <ca>, without its tags.
    std::optional<std::string> block(const std::string& name) const;
    std::vector<Remote> remotes() const;
    // The log level (verb) openvpn runs at, the last verb counting; none
    // without one. A level that is not a plain number counts as the highest.
    std::optional<int> verbosity() const;
    // The text it was parsed from.
    const std::string& text() const { return text_; }

private:
    std::vector<Directive> directives_;
    std::map<std::string, std::string> blocks_;
    std::string text_;
};

}  // namespace OpenVPN
