#include "service/TestCertificates.h"

#include "service/CertificateSigning.h"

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
using namespace CertificateSigning;

// Writes one PEM object: the certificate when one is given, otherwise the private key. Key files
// end up readable and writable by the owner only, certificate files also readable by group and
// others. It returns false when the file cannot be opened or the PEM write fails.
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
    // The error is ignored: if the folder cannot be made, the first fopen fails and ensure returns
    // none.
    fs::create_directories(stateDir, error);
    TestCertificates files{stateDir / "test-ca.pem",          stateDir / "server-cert.pem",
                           stateDir / "server-key.pem",       stateDir / "wrong-host-cert.pem",
                           stateDir / "expired-cert.pem",     stateDir / "unknown-ca-cert.pem"};
    const fs::path all[] = {files.caFile, files.certificateFile, files.keyFile, files.wrongHostCertificateFile,
                            files.expiredCertificateFile, files.unknownCACertificateFile};
    // Only a complete set is reused; if any one file is missing, all six are made again with fresh
    // keys.
    if (std::all_of(std::begin(all), std::end(all), [](const fs::path& file) { return fs::exists(file); })) return files;

    // One key each for the test CA and the untrusted CA, and one server key shared by all four
    // leaf certificates.
    Key caKey = makeKey();
    Key strangerKey = makeKey();
    Key serverKey = makeKey();
    if (!caKey || !strangerKey || !serverKey) return std::nullopt;
    const Subject caSubject{"Corvel Test CA", nullptr, -3600, 3650 * day, true};
    Certificate ca = makeCertificate(caKey.get(), caSubject, nullptr, nullptr);
    Certificate stranger = makeCertificate(strangerKey.get(), {"Stranger CA", nullptr, -3600, 3650 * day, true}, nullptr, nullptr);
    if (!ca || !stranger) return std::nullopt;
    const Subject loopback{"127.0.0.1", "IP:127.0.0.1,DNS:localhost", -3600, 3650 * day};
    Certificate server = makeCertificate(serverKey.get(), loopback, ca.get(), caKey.get());
    Certificate wrongHost =
        makeCertificate(serverKey.get(), {"wrong.corvel.test", "DNS:wrong.corvel.test", -3600, 3650 * day}, ca.get(), caKey.get());
    Certificate expired =
        makeCertificate(serverKey.get(), {"127.0.0.1", loopback.alternativeNames, -2 * day, -day}, ca.get(), caKey.get());
    // Same subject and key as the server certificate but signed by the stranger CA, whose own
    // certificate is never written, so no client can build a chain to it.
    Certificate unknownCA = makeCertificate(serverKey.get(), loopback, stranger.get(), strangerKey.get());
    if (!server || !wrongHost || !expired || !unknownCA) return std::nullopt;
    // The CA file is written last, so a run that stops partway leaves the set incomplete, and the
    // next call makes it again.
    if (!writePEM(files.keyFile, nullptr, serverKey.get()) || !writePEM(files.certificateFile, server.get(), nullptr) ||
        !writePEM(files.wrongHostCertificateFile, wrongHost.get(), nullptr) ||
        !writePEM(files.expiredCertificateFile, expired.get(), nullptr) ||
        !writePEM(files.unknownCACertificateFile, unknownCA.get(), nullptr) || !writePEM(files.caFile, ca.get(), nullptr))
        return std::nullopt;
    return files;
}
