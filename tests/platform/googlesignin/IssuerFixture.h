#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "LoopbackBrowser.h"
#include "googlesignin/GIDSignIn.h"
#include "net/FormEncoding.h"
#include "service/IssuerStandIn.h"
#include "support/TestEnvironment.h"
#include "uikit/UIApplication.h"

// The query fields of a URL.
inline std::map<std::string, std::string> urlQuery(const std::string& url) {
    std::map<std::string, std::string> fields;
    const auto at = url.find('?');
    if (at == std::string::npos) return fields;
    for (const auto& [name, value] : net::FormEncoding::decode(std::string_view(url).substr(at + 1)))
        fields[name] = std::get<std::string>(value);
    return fields;
}

// The Google-account issuer stand-in for a test program, started once, and
// per case: its CA trusted, the client configured for it, and the loopback
// browser as the app's URL opener.
class IssuerHarness {
public:
    static constexpr const char* clientID = "test-client.apps.loopback";

    static IssuerStandIn& issuer() { return *instance(); }
    // Starts the program's issuer with its TLS material in stateDir (the API
    // stand-in's folder, to share its CA), else in a private folder.
    static void start(std::filesystem::path stateDir = {}) {
        if (stateDir.empty()) {
            std::random_device random;
            privateDir() = stateDir = std::filesystem::temp_directory_path() / ("corvel-issuer-" + std::to_string(random()));
        }
        instance() = std::make_unique<IssuerStandIn>(IssuerStandIn::Options{0, stateDir, clientID});
        ASSERT_TRUE(instance()->start());
    }
    static void stop() {
        instance()->stop();
        instance().reset();
        std::error_code ignored;
        if (!privateDir().empty()) std::filesystem::remove_all(privateDir(), ignored);
        privateDir().clear();
    }

    void setUpCase() {
        setenv("CORVEL_TRUSTED_CA", issuer().caFile().c_str(), 1);
        issuer().setOutcome(IssuerStandIn::Outcome::signIn);
        issuer().setAccount({"108204991357924680135", "walker@corvel.test"});
        browser = std::make_shared<LoopbackBrowser>();
        UIApplication::shared().setURLOpener(browser);
        GIDSignIn::sharedInstance().setConfiguration(GIDConfiguration{clientID, issuer().authorizationURL(), issuer().tokenURL()});
    }
    void tearDownCase() {
        GIDSignIn::sharedInstance().cancel();
        GIDSignIn::sharedInstance().setConfiguration(std::nullopt);
        UIApplication::shared().setURLOpener(nullptr);
    }

    std::shared_ptr<LoopbackBrowser> browser;

private:
    static std::unique_ptr<IssuerStandIn>& instance() {
        static std::unique_ptr<IssuerStandIn> issuer;
        return issuer;
    }
    static std::filesystem::path& privateDir() {
        static std::filesystem::path path;
        return path;
    }
};

// A case with the issuer of its test program.
class IssuerTest : public CorvelTest {
protected:
    static void SetUpTestSuite() { IssuerHarness::start(); }
    static void TearDownTestSuite() { IssuerHarness::stop(); }
    void SetUp() override { harness.setUpCase(); }
    void TearDown() override {
        harness.tearDownCase();
        env.runUntilIdle();
    }

    static IssuerStandIn& issuer() { return IssuerHarness::issuer(); }
    LoopbackBrowser& browser() { return *harness.browser; }

    IssuerHarness harness;
};
