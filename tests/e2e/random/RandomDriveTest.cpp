// A seeded random user drives the real app against the service stand-in:
// no crash, no sanitizer report, every request answered in time, no container
// left showing nothing, and at the end the home tab can be reached and shows
// its controls. CORVEL_RANDOM_SEED replays a run, CORVEL_RANDOM_ACTIONS sets
// its length; the seed also picks the app's language, English or Persian
// (right to left), unless CORVEL_RANDOM_LANGUAGE names one.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>

#include "RandomDriver.h"
#include "e2e/shell/AppEndToEnd.h"
#include "support/TextFiles.h"

namespace {
using Failure = ServiceStandIn::Failure;

std::uint64_t numberFromEnvironment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    return std::strtoull(text, nullptr, 10);
}

// Under the sanitizers a run is the long one CI makes; elsewhere a shorter one.
#ifdef CORVEL_SANITIZED_BUILD
constexpr std::uint64_t defaultActions = 2000;
#else
constexpr std::uint64_t defaultActions = 400;
#endif
// How often the driver lets the screen rest and looks at it, and goes home.
constexpr std::uint64_t probeEvery = 20;
constexpr std::uint64_t homeEvery = 250;

// The app takes the device's language ($LANGUAGE first), as on a phone set to it.
std::string languageFor(std::uint64_t seed) {
    const char* chosen = std::getenv("CORVEL_RANDOM_LANGUAGE");
    if (chosen && *chosen) return chosen;
    return seed % 2 ? "fa" : "en";
}

// Form fields that carry what the user typed.
const char* const typedFields[] = {"user_email", "verification_code"};
}  // namespace

class RandomDriveTest : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        // No location's configuration is ever handed out, so a swipe that
        // starts a connect ends in the service's error and no tunnel starts.
        service->fail("server.get", Failure::errorEnvelope(3, "server_unavailable"));
        service->fail("server.get.no_auth", Failure::errorEnvelope(3, "server_unavailable"));
        // Links the app opens go to a stand-in opener that does nothing.
        useOpener("#!/bin/sh\nexit 0\n");
    }
    void TearDown() override {
        // The app sends what the user typed as it stands and shows what the
        // service answers, so the service's refusal of a malformed address or
        // code is the road working; any other refusal is a fault of the app.
        std::vector<std::string> unexpected;
        for (const auto& refusal : service->refusals()) {
            bool typed = std::any_of(std::begin(typedFields), std::end(typedFields), [&](const char* field) {
                return refusal.find("\"" + std::string(field) + "\" is malformed") != std::string::npos;
            });
            if (!typed) unexpected.push_back(refusal);
        }
        EXPECT_EQ(unexpected, std::vector<std::string>{}) << "the service refused a request of the app";
        service->clearRequests();
        if (previousLanguage)
            setenv("LANGUAGE", previousLanguage->c_str(), 1);
        else
            unsetenv("LANGUAGE");
        AppEndToEnd::TearDown();
    }

    void useLanguage(const std::string& code) {
        if (const char* language = std::getenv("LANGUAGE")) previousLanguage = language;
        setenv("LANGUAGE", code.c_str(), 1);
    }

    std::optional<std::string> previousLanguage;
};

TEST_F(RandomDriveTest, AClumsyUserNeitherBreaksNorStrandsTheApp) {
    const auto seed = numberFromEnvironment("CORVEL_RANDOM_SEED", std::random_device()());
    const auto actions = numberFromEnvironment("CORVEL_RANDOM_ACTIONS", defaultActions);
    const auto language = languageFor(seed);
    useLanguage(language);
    std::cout << "random drive: seed " << seed << ", " << actions << " actions, language " << language << std::endl;

    auto app = startApp("app-output.txt");
    ASSERT_TRUE(app->started());
    ControlClient client(ControlServer::defaultSocketPath());
    ASSERT_TRUE(connectWhenListening(client, 30)) << "the app's control socket never answered";
    ASSERT_NO_FATAL_FAILURE(passFirstStart(client));

    RandomDriver driver(client, seed);
    RandomDriver::Failure failure;
    std::uint64_t done = 0;
    for (; done < actions && !failure; ++done) {
        failure = driver.act();
        if (!failure && (done + 1) % probeEvery == 0) failure = driver.probe();
        if (!failure && (done + 1) % homeEvery == 0) failure = driver.reachHome();
    }
    if (!failure) failure = driver.reachHome();

    std::string log;
    for (const auto& line : driver.log()) log += line + "\n";
    EXPECT_FALSE(failure) << "after " << done << " actions: " << *failure << "\nthe last screen seen:\n" << driver.lastScreen() << "\nseed " << seed
                          << ", language " << language << " (CORVEL_RANDOM_SEED=" << seed << " replays the choices; the requests, one a line, go to corvel-ctl as they stand):\n"
                          << log;

    client.quit();
    auto status = app->exitStatus(60);
    EXPECT_EQ(status, 0) << "seed " << seed;
    const auto output = readText(env.root() / "app-output.txt");
    for (const char* mark : sanitizerMarks)
        EXPECT_EQ(output.find(mark), std::string::npos) << "seed " << seed << ": the app's output reports " << mark << ":\n" << output;
}
