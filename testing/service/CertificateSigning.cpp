/*
 * Makes P-256 keys and X.509 certificates for tests, either self-signed or signed by a given
 * issuer, and writes them out as PEM. makeCertificate fills the version, a random serial,
 * validity, public key and subject name. It then adds extensions that depend on whether the
 * subject is an authority, and signs with the issuer's key or its own. addExtension supplies the
 * issuer and subject each extension needs, and toText turns any PEM writer into a string through a
 * memory BIO.
 */
#include "service/CertificateSigning.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace CertificateSigning {
namespace {
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Both issuer and subject are set so "hash" and "keyid" values can be computed from their
    // keys; no config database is used.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return false;
    // The position -1 appends, and the extension is freed here because X509_add_ext stores a copy.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

template <class Write>
std::string toText(Write write) {
    BIO* memory = BIO_new(BIO_s_mem());
    if (!memory) return {};
    std::string text;
    // Only a writer that returns 1 contributes text; any failure, including a failed BIO, gives an
    // empty string.
    if (write(memory) == 1) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(memory, &data);
        if (length > 0) text.assign(data, static_cast<size_t>(length));
    }
    BIO_free(memory);
    return text;
}
}  // namespace

// The key is null inside the pointer when generation fails.
Key makeKey() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

Certificate makeCertificate(EVP_PKEY* key, const Subject& subject, X509* issuer, EVP_PKEY* issuerKey) {
    Certificate certificate(X509_new(), &X509_free);
    // The value 2 means an X.509 version 3 certificate, needed for extensions.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 16-byte serial positive as an ASN.1 INTEGER.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    // Offsets in seconds from now, so -60 starts validity a minute in the past.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), subject.notBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), subject.notAfterSeconds);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Corvel Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subject.commonName), -1, -1, 0);
    // With no issuer, the certificate names and signs itself.
    X509* signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    if (subject.authority) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid");
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate.get(), signer, NID_key_usage, subject.keyUsage);
        addExtension(certificate.get(), signer, NID_ext_key_usage, subject.extendedKeyUsage);
        if (subject.alternativeNames)
            addExtension(certificate.get(), signer, NID_subject_alt_name, subject.alternativeNames);
    }
    // A failed signature yields a null certificate, which callers test for.
    if (!X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256())) return Certificate(nullptr, &X509_free);
    return certificate;
}

std::string pem(X509* certificate) {
    return toText([certificate](BIO* out) { return PEM_write_bio_X509(out, certificate); });
}

std::string pem(EVP_PKEY* key) {
    // No cipher or password is given, so the private key is written unencrypted.
    return toText([key](BIO* out) { return PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

}  // namespace CertificateSigning
