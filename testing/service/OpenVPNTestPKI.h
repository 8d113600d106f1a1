#pragma once

#include <optional>
#include <string>

#include "service/OpenVPNServerProfile.h"

// Fresh TLS material for one OpenVPN test server, made at run time with
// OpenSSL: a CA, a server and a client certificate signed by it (P-256), a
// tls-crypt key and a credential secret. Nothing of it is kept in the
// repository.
struct OpenVPNTestPKI {
    OpenVPNServerProfile client;  // the server's address, port and protocol filled in
    std::string serverCertificate;
    std::string serverKey;

    static std::optional<OpenVPNTestPKI> make(const std::string& host, int port);
    // A tls-crypt key in OpenVPN's static-key file form (2048 random bits).
    static std::string staticKey();
    static std::string randomSecret();
};
