#pragma once

#include <mutex>
#include <string>

#include <openssl/ssl.h>

namespace net {

// The certificates TLS trusts: the system's store, plus one extra CA file when
// the build names one. Built once per CA file and shared by every connection.
class TrustStore {
public:
    static TrustStore& shared();

    // Installs system trust plus the CA in caFile into ctx. False when the file
    // cannot be read (the connection then fails verification as usual).
    bool install(SSL_CTX* ctx, const std::string& caFile);

private:
    TrustStore() = default;
    X509_STORE* storeFor(const std::string& caFile);

    std::mutex mutex_;
    std::string caFile_;
    X509_STORE* store_ = nullptr;
};

}  // namespace net
