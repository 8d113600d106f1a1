#pragma once

#include <optional>
#include <string>

#include "openvpn/Configuration.h"

namespace OpenVPN {

struct ConfigurationError {
    enum class Kind { malformed, unsupportedDirective, missingRemote };
    Kind kind = Kind::malformed;
    std::string directive;  // the refused directive or block, when there is one
    std::string localizedDescription;
};

// Reads the text of a client configuration file: directives one a line,
// inline blocks such as <ca>...</ca>, comments after '#' or ';'. A mobile
// client runs no commands, loads no plugins and writes no files of the
// configuration's choosing, so a text asking for any of that is refused.
class ConfigurationParser {
public:
    struct Result {
        std::optional<Configuration> configuration;
        std::optional<ConfigurationError> error;
        explicit operator bool() const { return configuration.has_value(); }
    };

    static Result parsed(const std::string& text);
    static bool isRefused(const std::string& directive);
};

}  // namespace OpenVPN
