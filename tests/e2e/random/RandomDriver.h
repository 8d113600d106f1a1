#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ScreenDump.h"

class ControlClient;

// A clumsy user, seeded: taps at random points and on whatever shows, drags,
// flicks, back-edge swipes, tab switches (also two at once), typing of random
// Unicode (right-to-left marks, long strings) into the fields on screen. Every
// request goes through the control socket and must be answered within
// replyLimit; each is kept, as a line corvel-ctl takes, so a run can be replayed.
class RandomDriver {
public:
    using Failure = std::optional<std::string>;
    static constexpr double replyLimit = 10;

    RandomDriver(ControlClient& client, std::uint64_t seed) : client_(client), random_(seed) {}

    // One random action.
    Failure act();
    // Waits for the screen to rest and checks that no container shows an empty screen.
    Failure probe();
    // Leaves whatever shows as a person who wants to get home would (alerts'
    // buttons, close and cancel buttons, back swipes, the home tab) and
    // checks that the home tab shows its controls.
    Failure reachHome();

    const std::vector<std::string>& log() const { return log_; }
    // The screen as the last dump showed it.
    const std::string& lastScreen() const { return lastScreen_; }

private:
    // Sends one request; none when it went unanswered (failure says why).
    std::optional<nlohmann::json> send(const nlohmann::json& request);
    std::optional<ScreenDump> screen();
    Failure settle();
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    std::size_t below(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }
    bool chance(double probability) { return std::bernoulli_distribution(probability)(random_); }
    std::string randomText();

    Failure tapSomewhere(const ScreenDump& dump);
    Failure tapSomethingShown(const ScreenDump& dump);
    Failure dragSomewhere(const ScreenDump& dump);
    Failure flick(const ScreenDump& dump);
    Failure swipeBack(const ScreenDump& dump, bool fromLeft);
    Failure switchTabs();
    Failure typeSomewhere(const ScreenDump& dump);

    ControlClient& client_;
    std::mt19937_64 random_;
    std::vector<std::string> log_;
    std::string lastScreen_;
    Failure failure_;
};
