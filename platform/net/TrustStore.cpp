#include "net/TrustStore.h"

#include <filesystem>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace net {

TrustStore& TrustStore::shared() {
    static TrustStore* store = new TrustStore();  // lives for the whole run
    return *store;
}

X509_STORE* TrustStore::storeFor(const std::string& caFile) {
    std::error_code error;
    const auto stamp = std::filesystem::last_write_time(caFile, error);
    const std::string key = caFile + "@" + (error ? std::string("?") : std::to_string(stamp.time_since_epoch().count()));
    if (store_ && caFile_ == key) return store_;

    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    // System trust first, so the extra CA only ever adds to it.
    X509_STORE_set_default_paths(store);
    if (X509_STORE_load_locations(store, caFile.c_str(), nullptr) != 1) {
        X509_STORE_free(store);
        return nullptr;
    }
    if (store_) X509_STORE_free(store_);
    store_ = store;
    caFile_ = key;
    return store_;
}

bool TrustStore::install(SSL_CTX* ctx, const std::string& caFile) {
    std::lock_guard lock(mutex_);
    X509_STORE* store = storeFor(caFile);
    if (!store) return false;
    SSL_CTX_set1_cert_store(ctx, store);
    return true;
}

}  // namespace net
