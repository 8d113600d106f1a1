#pragma once

#include <optional>
#include <string>
#include <vector>

#include "openvpn/Configuration.h"

namespace OpenVPN {

struct ConfigurationError {
    enum class Kind { malformed, unsupportedDirective, missingRemote };
    Kind kind = Kind::malformed;
    std::string directive;  // the refused directive or block, when there is one
    std::string localizedDescription;
};

// Reads the text of a client configuration file the way OpenVPN's option
// reader does: one directive a line, words split on white space, quotes and
// backslashes, comments from a word that starts with '#' or ';', inline blocks
// such as <ca>...</ca>. Only the client directives a mobile client honours
// are taken; anything else (a command to run, code to load, a file to read
// or write, an option this client does not know) makes the whole text
// unparseable, as does a control character other than tab.
class ConfigurationParser {
public:
    struct Result {
        std::optional<Configuration> configuration;
        std::optional<ConfigurationError> error;
        explicit operator bool() const { return configuration.has_value(); }
    };

    static Result parsed(const std::string& text);
    // The words of one directive line, split as OpenVPN's option reader
    // splits them: double quotes (with backslash escapes) and single quotes
    // (without) make one word each, a backslash outside single quotes takes
    // the next character literally, and a word starting with '#' or ';'
    // begins a comment. None for an open quote or a trailing backslash.
    static std::optional<std::vector<std::string>> words(const std::string& line);
};

}  // namespace OpenVPN
