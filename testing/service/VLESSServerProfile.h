#pragma once

#include <filesystem>
#include <optional>
#include <string>

// What the service knows of the VLESS server (v2ray) it hands profiles for:
// where it listens, the id it takes, and the DNS server behind it. Whoever
// runs the server writes it into a folder (a 0600 file, never a command
// line) and the stand-in reads it from there.
struct VLESSServerProfile {
    std::string host;
    int port = 0;
    std::string uuid;
    std::string dnsServer;
    // A VLESS flow the profiles ask for; none normally (tests ask for one
    // the engine lacks).
    std::string flow;

    bool write(const std::filesystem::path& folder) const;
    static std::optional<VLESSServerProfile> read(const std::filesystem::path& folder);
};
