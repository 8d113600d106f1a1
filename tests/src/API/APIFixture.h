/*
 * Gives API tests one shared setup on top of ServiceFixture. SetUp swaps in an in-memory keychain
 * and points the user-defaults main domain at the fixture service's host plus /v1/, then reloads
 * ProxyManager after that domain is set. It starts capturing standard output and adds a file
 * output for the app logger. TearDown reverses the capture and the keychain before the base
 * teardown. Tests send requests through call, read what was logged with logText and show failures
 * with errorText.
 */
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../../platform/net/ServiceFixture.h"
#include "API/ApiResult.h"
#include "API/APIRequest.h"
#include "API/ProxyManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "Utility/Logger/LoggerManager.h"
#include "foundation/StandardOutput.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"

// The stand-in as the service, an in-memory keychain, printed lines captured
// and the app logger writing into this case's folder.
class APITest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        keychain = std::make_shared<InMemoryKeychain>();
        // Keeps whichever keychain was installed before, so TearDown can put it back and later
        // tests do not inherit this case's in-memory one.
        previousKeychain = Keychain::install(keychain);
        UserDefaultsHelper::shared().setMainDomain(service()->host() + "/v1/");
        // Runs after setMainDomain, so the reload sees this case's service host rather than an
        // earlier one.
        ProxyManager::shared().reload();
        StandardOutput::beginCapture();
        logFile = env.root() / "app.log";
        appLogger().addFileOutput(logFile);
    }
    void TearDown() override {
        StandardOutput::endCapture();
        Keychain::install(previousKeychain);
        ServiceFixture::TearDown();
    }

    // Subscribes and waits for the one result (no time passes).
    std::optional<ApiResult> call(const APIRequest& request, std::int64_t attempt = 0, bool longTimeout = false) {
        std::optional<ApiResult> result;
        // The subscription is held in a member so it stays alive while waitFor polls. The callback
        // fills the local optional that the wait checks.
        subscription = request.request(attempt, longTimeout).subscribe([&](const ApiResult& r) { result = r; });
        waitFor([&] { return result.has_value(); });
        return result;
    }
    std::string logText() const {
        // Flushes first, so lines still buffered in the logger reach the file before it is read.
        appLogger().flush();
        std::ifstream in(logFile);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static std::string errorText(const ApiResult& result) {
        // Returns a marker rather than empty text for a non-failure, so a failed expectation shows
        // what came back instead.
        return result.asFailure() ? result.asFailure()->error.text() : "(not a failure)";
    }

    std::shared_ptr<InMemoryKeychain> keychain;
    std::shared_ptr<KeychainStore> previousKeychain;
    std::filesystem::path logFile;
    rx::Subscription subscription;
};
