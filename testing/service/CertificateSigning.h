#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

// Keys and certificates for test material, made with OpenSSL: P-256 keys,
// a self-signed CA or a leaf signed by one, as PEM.
namespace CertificateSigning {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

struct Subject {
    const char* commonName;
    const char* alternativeNames;  // nullptr: none
    long notBeforeSeconds;         // from now
    long notAfterSeconds;
    bool authority = false;
    const char* extendedKeyUsage = "serverAuth";
    const char* keyUsage = "critical,digitalSignature";
};

constexpr long day = 60L * 60 * 24;

Key makeKey();
// Self-signed when issuer is null.
Certificate makeCertificate(EVP_PKEY* key, const Subject& subject, X509* issuer, EVP_PKEY* issuerKey);
std::string pem(X509* certificate);
std::string pem(EVP_PKEY* key);

}  // namespace CertificateSigning
