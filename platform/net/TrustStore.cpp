#include "net/TrustStore.h"

#include <cstdlib>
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

// Whether folder holds certificates under their subject hashes ("5ad8a5d6.0").
bool hasHashedNames(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= 10 && name[8] == '.' && name.find_first_not_of("0123456789abcdef") == 8) return true;
    }
    return false;
}

// Whether the bundle a variable names is another than the system's own.
bool namesOtherBundle(const char* file) {
    if (!file || !*file) return false;
    std::error_code error;
    return !std::filesystem::equivalent(file, X509_get_default_cert_file(), error) || error;
}

// System trust first, so the extra CA only ever adds to it. The system's
// folder of hashed certificates is read a certificate at a time as chains
// need them, instead of parsing the whole bundle (some 140 certificates,
// tens of milliseconds and about a megabyte) into every process. A bundle
// of one's own named by SSL_CERT_FILE, or a system without hashed names, is read whole.
X509_STORE* systemStore() {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    const char* dirVariable = std::getenv(X509_get_default_cert_dir_env());
    const std::string folder = dirVariable && *dirVariable ? dirVariable : X509_get_default_cert_dir();
    const bool namedBundle = namesOtherBundle(std::getenv(X509_get_default_cert_file_env()));
    if (namedBundle || folder.find(':') != std::string::npos || !hasHashedNames(folder)) {
        X509_STORE_set_default_paths(store);
        return store;
    }
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    if (!lookup || X509_LOOKUP_add_dir(lookup, folder.c_str(), X509_FILETYPE_PEM) != 1) X509_STORE_set_default_paths(store);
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
