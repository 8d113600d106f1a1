#pragma once

#include <filesystem>
#include <optional>
#include <string>

// What the service knows of an OpenVPN server it hands configurations for:
// where the server listens, the client's TLS material (PEM, and the
// tls-crypt key) and the secret that the passwords of user names are
// derived from, which the server checks. Whoever runs the server writes it
// into a folder (files 0600) and the stand-in reads it from there.
struct OpenVPNServerProfile {
    std::string host;
    int port = 1194;
    std::string protocol = "tcp";
    std::string certificateAuthority;
    std::string clientCertificate;
    std::string clientKey;
    std::string tlsCryptKey;
    std::string credentialSecret;

    // A client configuration for this server as the service writes it: its
    // address, its CA, the client's own certificate and key, the tls-crypt
    // key, and a user name and password asked for when connecting.
    std::string clientConfiguration() const;
    // The password the server takes for user (HMAC-SHA256 of it under the secret, in hex).
    static std::string password(const std::string& secret, const std::string& user);

    bool write(const std::filesystem::path& folder) const;
    static std::optional<OpenVPNServerProfile> read(const std::filesystem::path& folder);
};
