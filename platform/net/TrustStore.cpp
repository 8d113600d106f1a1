#include "net/TrustStore.h"

#include <filesystem>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "foundation/Bundle.h"

namespace net {

namespace {
// The CA file's path and modification time: a file rewritten in place (a
// stand-in that made new certificates) is read again.
std::string keyFor(const std::string& caFile) {
    if (caFile.empty()) return {};
    std::error_code error;
    const auto stamp = std::filesystem::last_write_time(caFile, error);
    return caFile + "@" + (error ? std::string("?") : std::to_string(stamp.time_since_epoch().count()));
}

// System trust first, so the extra CA only ever adds to it.
X509_STORE* systemStore() {
    X509_STORE* store = X509_STORE_new();
    if (store) X509_STORE_set_default_paths(store);
    return store;
}
}  // namespace

TrustStore& TrustStore::shared() {
    static TrustStore* store = new TrustStore();  // lives for the whole run
    return *store;
}

std::string TrustStore::configuredCAFile() {
    auto value = Bundle::main().object("CorvelTrustedCA");
    if (!value) return {};
    return value->asString().value_or("");
}

X509_STORE* TrustStore::storeFor(const std::string& caFile) {
    const std::string key = keyFor(caFile);
    if (store_ && key_ == key) return store_;

    X509_STORE* store = systemStore();
    if (store && !caFile.empty() && X509_STORE_load_locations(store, caFile.c_str(), nullptr) != 1) {
        X509_STORE_free(store);
        store = systemStore();
    }
    if (!store) return nullptr;
    // Connections set up earlier hold their own reference to the old store.
    if (store_) X509_STORE_free(store_);
    store_ = store;
    key_ = key;
    return store_;
}

void TrustStore::prepare(const std::string& caFile) {
    std::lock_guard lock(mutex_);
    storeFor(caFile);
}

void TrustStore::install(SSL_CTX* ctx, const std::string& caFile) {
    std::lock_guard lock(mutex_);
    if (X509_STORE* store = storeFor(caFile)) SSL_CTX_set1_cert_store(ctx, store);
}

}  // namespace net
