#include "service/TestCertificates.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace fs = std::filesystem;

namespace {
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key makeKey() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

bool addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

struct Subject {
    const char* commonName;
    const char* alternativeNames;  // nullptr for a CA
    long notBeforeSeconds;         // from now
    long notAfterSeconds;
};

constexpr long day = 60L * 60 * 24;

Certificate makeCertificate(EVP_PKEY* key, const Subject& subject, X509* issuer, EVP_PKEY* issuerKey) {
    Certificate certificate(X509_new(), &X509_free);
    X509_set_version(certificate.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), subject.notBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), subject.notAfterSeconds);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Corvel Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subject.commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    if (!subject.alternativeNames) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid");
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(certificate.get(), signer, NID_subject_alt_name, subject.alternativeNames);
    }
    if (!X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256())) return Certificate(nullptr, &X509_free);
    return certificate;
}

bool writePEM(const fs::path& path, X509* certificate, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    const bool ok = certificate ? PEM_write_X509(file, certificate) == 1
                                : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    fs::permissions(path, key ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    return ok;
}
}  // namespace

std::optional<TestCertificates> TestCertificates::ensure(const fs::path& stateDir) {
    std::error_code error;
    fs::create_directories(stateDir, error);
    TestCertificates files{stateDir / "test-ca.pem",          stateDir / "server-cert.pem",
                           stateDir / "server-key.pem",       stateDir / "wrong-host-cert.pem",
                           stateDir / "expired-cert.pem",     stateDir / "unknown-ca-cert.pem"};
    const fs::path all[] = {files.caFile, files.certificateFile, files.keyFile, files.wrongHostCertificateFile,
                            files.expiredCertificateFile, files.unknownCACertificateFile};
    if (std::all_of(std::begin(all), std::end(all), [](const fs::path& file) { return fs::exists(file); })) return files;

    Key caKey = makeKey();
    Key strangerKey = makeKey();
    Key serverKey = makeKey();
    if (!caKey || !strangerKey || !serverKey) return std::nullopt;
    const Subject caSubject{"Corvel Test CA", nullptr, -3600, 3650 * day};
    Certificate ca = makeCertificate(caKey.get(), caSubject, nullptr, nullptr);
    Certificate stranger = makeCertificate(strangerKey.get(), {"Stranger CA", nullptr, -3600, 3650 * day}, nullptr, nullptr);
    if (!ca || !stranger) return std::nullopt;
    const Subject loopback{"127.0.0.1", "IP:127.0.0.1,DNS:localhost", -3600, 3650 * day};
    Certificate server = makeCertificate(serverKey.get(), loopback, ca.get(), caKey.get());
    Certificate wrongHost =
        makeCertificate(serverKey.get(), {"wrong.corvel.test", "DNS:wrong.corvel.test", -3600, 3650 * day}, ca.get(), caKey.get());
    Certificate expired =
        makeCertificate(serverKey.get(), {"127.0.0.1", loopback.alternativeNames, -2 * day, -day}, ca.get(), caKey.get());
    Certificate unknownCA = makeCertificate(serverKey.get(), loopback, stranger.get(), strangerKey.get());
    if (!server || !wrongHost || !expired || !unknownCA) return std::nullopt;
    if (!writePEM(files.keyFile, nullptr, serverKey.get()) || !writePEM(files.certificateFile, server.get(), nullptr) ||
        !writePEM(files.wrongHostCertificateFile, wrongHost.get(), nullptr) ||
        !writePEM(files.expiredCertificateFile, expired.get(), nullptr) ||
        !writePEM(files.unknownCACertificateFile, unknownCA.get(), nullptr) || !writePEM(files.caFile, ca.get(), nullptr))
        return std::nullopt;
    return files;
}
