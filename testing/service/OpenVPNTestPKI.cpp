/*
 * Generates an OpenVPN test PKI in memory: three new keys, a self-signed CA, and a server and a
 * client certificate signed by it, all valid from an hour ago for 30 days, plus a random tls-crypt
 * key and credential secret. The results end up as PEM or hex text in an OpenVPNTestPKI; any
 * failure gives nullopt instead of partial material.
 */
#include "service/OpenVPNTestPKI.h"

#include <openssl/rand.h>

#include "service/CertificateSigning.h"

namespace {
// Lowercase hex, two characters per byte, high nibble first.
std::string hex(const unsigned char* bytes, size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}
}  // namespace

std::string OpenVPNTestPKI::staticKey() {
    unsigned char key[256];
    if (RAND_bytes(key, sizeof key) != 1) return {};
    std::string text = "-----BEGIN OpenVPN Static key V1-----\n";
    // 256 bytes written as 16 lines, each 16 bytes as 32 hex characters, between the static-key
    // markers.
    for (size_t line = 0; line < sizeof key; line += 16) text += hex(key + line, 16) + "\n";
    return text + "-----END OpenVPN Static key V1-----\n";
}

std::string OpenVPNTestPKI::randomSecret() {
    unsigned char secret[32];
    // 32 random bytes as 64 hex characters; empty when the random source fails, which make checks
    // for.
    if (RAND_bytes(secret, sizeof secret) != 1) return {};
    return hex(secret, sizeof secret);
}

std::optional<OpenVPNTestPKI> OpenVPNTestPKI::make(const std::string& host, int port) {
    using namespace CertificateSigning;
    Key caKey = makeKey();
    Key serverKey = makeKey();
    Key clientKey = makeKey();
    if (!caKey || !serverKey || !clientKey) return std::nullopt;
    // A not-before time an hour in the past lets a peer whose clock runs up to an hour behind
    // still accept the certificates.
    Certificate ca = makeCertificate(caKey.get(), {"Corvel Test VPN CA", nullptr, -3600, 30 * day, true}, nullptr, nullptr);
    if (!ca) return std::nullopt;
    Subject serverSubject{"Corvel Test VPN Server", nullptr, -3600, 30 * day};
    serverSubject.keyUsage = "critical,digitalSignature,keyAgreement";
    Subject clientSubject{"Corvel Test VPN Client", nullptr, -3600, 30 * day};
    clientSubject.keyUsage = "critical,digitalSignature,keyAgreement";
    // The client certificate is marked for clientAuth; the server one keeps Subject's default
    // serverAuth, which the client configuration's remote-cert-tls server requires.
    clientSubject.extendedKeyUsage = "clientAuth";
    Certificate server = makeCertificate(serverKey.get(), serverSubject, ca.get(), caKey.get());
    Certificate client = makeCertificate(clientKey.get(), clientSubject, ca.get(), caKey.get());
    if (!server || !client) return std::nullopt;

    OpenVPNTestPKI pki;
    pki.client.host = host;
    pki.client.port = port;
    pki.client.certificateAuthority = pem(ca.get());
    pki.client.clientCertificate = pem(client.get());
    pki.client.clientKey = pem(clientKey.get());
    pki.client.tlsCryptKey = staticKey();
    pki.client.credentialSecret = randomSecret();
    pki.serverCertificate = pem(server.get());
    pki.serverKey = pem(serverKey.get());
    // An empty text here means generating it failed.
    if (pki.client.tlsCryptKey.empty() || pki.client.credentialSecret.empty() || pki.serverKey.empty())
        return std::nullopt;
    return pki;
}
