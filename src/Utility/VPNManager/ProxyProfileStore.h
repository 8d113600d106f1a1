#pragma once

#include <optional>
#include <string>

// The proxy engine's configuration as the app keeps it in Brindle's profile
// store: one selected profile whose file the tunnel reads.
class ProxyProfileStore {
public:
    // Writes config into the selected profile, or creates profile n with the
    // file "configs/config_<n>.json" and the name "corvel-vless-<n>" and selects
    // it. Refuses a text that is no engine configuration (a JSON object with an
    // "outbounds" list) before anything is written. One save runs at a time in
    // the process, so overlapping saves never take the same id. False on any
    // failure.
    static bool save(const std::string& config);

    // The "server" text of the first outbound that has the key; none when the
    // text has no such outbound or that value is no text.
    static std::optional<std::string> serverAddress(const std::string& config);
};
