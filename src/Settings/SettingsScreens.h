#pragma once

#include <functional>
#include <memory>
#include <string>

class UIViewController;

// The one place where the settings rows reach screens built outside the
// settings pages. The shell fills in a maker for each screen it has; an empty
// maker (or one that gives none) leaves its row without effect.
struct SettingsScreens {
    // Takes the screen's title, already localised.
    using Maker = std::function<std::shared_ptr<UIViewController>(const std::string& title)>;

    // The sign-in screen, presented full screen, without the tab bar.
    Maker signIn;
    // The account screen of a signed-in user, pushed.
    Maker account;
    // The support ticket form, pushed.
    Maker supportTicket;
    // The about screen, pushed.
    Maker about;
    // Asks the system for the store's rating prompt (it decides whether it shows).
    std::function<void()> requestReview;
};
