#pragma once

#include <mutex>
#include <string>

#include <openssl/ssl.h>

namespace net {

// The certificates TLS trusts: the system's store, plus one extra CA file when
// the build names one. Built once per CA file (a changed file is read again)
// and shared by every connection, so no connection parses a bundle itself.
class TrustStore {
public:
    static TrustStore& shared();
    // The extra CA file the build names, or "".
    static std::string configuredCAFile();

    // Builds the store for caFile now, unless it is built already.
    void prepare(const std::string& caFile);
    // Makes ctx verify with the store for caFile ("": the system's alone).
    // When caFile cannot be read the system's store alone is used, so a peer
    // that needed the extra CA fails verification as usual.
    void install(SSL_CTX* ctx, const std::string& caFile);

private:
    TrustStore() = default;
    X509_STORE* storeFor(const std::string& caFile);  // with mutex_ held

    std::mutex mutex_;
    std::string key_;
    X509_STORE* store_ = nullptr;
};

}  // namespace net
