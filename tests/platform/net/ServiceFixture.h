#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "service/ServiceStandIn.h"
#include "support/TestEnvironment.h"

// One stand-in per test program (fresh certificates in a private folder);
// every case trusts its CA through the build setting's variable.
class ServiceFixture : public CorvelTest {
protected:
    static void SetUpTestSuite() {
        std::random_device random;
        stateDir() = std::filesystem::temp_directory_path() / ("corvel-service-" + std::to_string(random()));
        service() = std::make_unique<ServiceStandIn>(ServiceStandIn::Options{0, stateDir(), {}, {}});
        ASSERT_TRUE(service()->start());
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
    void TearDown() override { service()->clearFailures(); }

    static std::unique_ptr<ServiceStandIn>& service() {
        static std::unique_ptr<ServiceStandIn> instance;
        return instance;
    }
    static std::filesystem::path& stateDir() {
        static std::filesystem::path path;
        return path;
    }
    // Waits for a real event (a reply arriving), running main work as it comes.
    bool waitFor(const std::function<bool()>& predicate) { return env.scheduler().waitUntil(predicate, 10.0); }
};
