#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "net/FormValue.h"
#include "service/OpenVPNTestPKI.h"
#include "service/ServiceStandIn.h"
#include "support/TestEnvironment.h"

// One stand-in per test program (fresh certificates in a private folder);
// every case trusts its CA through the build setting's variable. Its
// OpenVPN locations lead to a server on 127.0.0.1 that never runs: only
// simulated tunnels start here.
class ServiceFixture : public CorvelTest {
protected:
    static void SetUpTestSuite() {
        std::random_device random;
        stateDir() = std::filesystem::temp_directory_path() / ("corvel-service-" + std::to_string(random()));
        service() = std::make_unique<ServiceStandIn>(ServiceStandIn::Options{0, stateDir(), {}, {}});
        ASSERT_TRUE(service()->start());
        auto openVPN = OpenVPNTestPKI::make("127.0.0.1", 1194);
        ASSERT_TRUE(openVPN);
        service()->catalog().setOpenVPNServer(openVPN->client);
    }
    static void TearDownTestSuite() {
        service()->stop();
        service().reset();
        std::error_code ignored;
        std::filesystem::remove_all(stateDir(), ignored);
    }
    void SetUp() override {
        setenv("CORVEL_TRUSTED_CA", service()->caFile().c_str(), 1);
        setenv("CORVEL_RESERVE_HOST", service()->reserveHost().c_str(), 1);
        service()->clearFailures();
        service()->clearRequests();
    }
    // A request the stand-in refused is a client fault, unless the case set
    // out to send one.
    void TearDown() override {
        if (!sendsRefusedRequests) {
            EXPECT_EQ(service()->refusals(), std::vector<std::string>{});
        }
        service()->clearFailures();
    }
    bool sendsRefusedRequests = false;

    // A form the stand-in takes ("server.get.no_auth" for location 1), signed;
    // its "only_social" is the Boolean true, sent as 1.
    static net::FormParameters acceptedForm() {
        auto wire = service()->signedForm({{"method", "server.get.no_auth"},
                                           {"device_id", "00000000-0000-4000-8000-000000000000"},
                                           {"location_id", "1"},
                                           {"only_social", "1"}});
        net::FormParameters form;
        for (const auto& [key, value] : wire) form[key] = value;
        form["only_social"] = true;
        return form;
    }

    static std::unique_ptr<ServiceStandIn>& service() {
        static std::unique_ptr<ServiceStandIn> instance;
        return instance;
    }
    static std::filesystem::path& stateDir() {
        static std::filesystem::path path;
        return path;
    }
    // Waits for a real event (a reply arriving), running main work as it comes.
    // The bound only ends a case that already failed; a sanitizer build on a
    // busy two-core machine needs its width.
    bool waitFor(const std::function<bool()>& predicate) { return env.scheduler().waitUntil(predicate, 30.0); }
};
