#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "ServiceFixture.h"
#include "net/HTTPSession.h"
#include "net/TrustStore.h"

namespace {
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

X509Ptr readCertificate(const std::filesystem::path& file) {
    std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "r"), &std::fclose);
    return X509Ptr(in ? PEM_read_X509(in.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
}

// Whether certificate chains up to something store trusts.
bool trusted(X509_STORE* store, X509* certificate) {
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    if (!context || X509_STORE_CTX_init(context.get(), store, certificate, nullptr) != 1) return false;
    return X509_verify_cert(context.get()) == 1;
}

// A few of the system's roots, as the hashed folder holds them.
std::vector<X509Ptr> systemRoots() {
    std::vector<X509Ptr> roots;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(X509_get_default_cert_dir(), error)) {
        if (entry.path().extension() != ".0" || roots.size() == 3) continue;
        if (auto root = readCertificate(entry.path())) roots.push_back(std::move(root));
    }
    return roots;
}
}  // namespace

class TrustStoreTest : public ServiceFixture {};

// The system's roots are found as chains need them, the extra CA only adds to
// them, and a CA nobody named is refused.
TEST_F(TrustStoreTest, TrustsTheSystemsRootsAndTheNamedCAAndNothingElse) {
    const auto roots = systemRoots();
    ASSERT_FALSE(roots.empty()) << "no hashed system certificates";
    auto standInCA = readCertificate(service()->caFile());
    ASSERT_TRUE(standInCA);

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    for (const std::string& caFile : {std::string(), service()->caFile().string()}) {
        SCOPED_TRACE(caFile.empty() ? "the system's alone" : "with the stand-in's CA");
        net::TrustStore::shared().install(context.get(), caFile);
        X509_STORE* store = SSL_CTX_get_cert_store(context.get());
        for (const auto& root : roots) EXPECT_TRUE(trusted(store, root.get()));
        EXPECT_EQ(trusted(store, standInCA.get()), !caFile.empty());
    }
}

// A CA file that changes is read again, and the connections made after it
// verify with it: libcurl keeps no store of its own from the first connection.
TEST_F(TrustStoreTest, ConnectionsAfterTheCAFileChangedVerifyWithTheNewOne) {
    auto send = [this](const std::string& url) {
        net::HTTPRequest request;
        request.url = url;
        request.parameters = acceptedForm();
        request.timeoutInterval = 5;
        std::optional<net::DataResponse> result;
        net::HTTPSession::shared()->dataTask(request, [&](const net::DataResponse& response) { result = response; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result && !result->error;
    };
    ASSERT_TRUE(send(service()->apiURL()));

    // Another service with certificates of its own, trusted from now on.
    const auto otherState = stateDir().string() + "-other";
    ServiceStandIn other(ServiceStandIn::Options{0, otherState, {}, {}});
    ASSERT_TRUE(other.start());
    setenv("CORVEL_TRUSTED_CA", other.caFile().c_str(), 1);
    EXPECT_TRUE(send(other.apiURL()));
    other.stop();
    std::error_code ignored;
    std::filesystem::remove_all(otherState, ignored);
}
