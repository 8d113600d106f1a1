#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uikit/UIScene.h"
#include "uikit/URL.h"
#include "uikit/URLOpener.h"

class UIWindow;

// The running application: its windows and the hand-off of links to the
// system. Only web links (http, https) leave the app; store links are given
// as their web form.
class UIApplication {
public:
    static UIApplication& shared();

    // Who opens links. Default: a recorder that launches nothing; the app
    // installs the desktop opener at start.
    void setURLOpener(std::shared_ptr<URLOpener> opener);
    std::shared_ptr<URLOpener> urlOpener() const;
    bool canOpenURL(const URL& url) const;
    // Opens url; completion (on the main queue) tells whether it was handed over.
    void open(const URL& url, const std::map<std::string, std::any>& options = {}, std::function<void(bool)> completion = {});

    // Windows that have been shown, oldest first; the key one receives input.
    std::vector<std::shared_ptr<UIWindow>> windows() const;
    std::shared_ptr<UIWindow> keyWindow() const { return key_.lock(); }
    // The scenes of the shown windows, in the same order.
    std::vector<std::shared_ptr<UIScene>> connectedScenes() const;
    // The scene the user is looking at, if any: the first in the foreground and active.
    std::shared_ptr<UIWindowScene> foregroundActiveScene() const;
    void registerWindow(const std::shared_ptr<UIWindow>& window, bool makeKey);
    // Forgets windows and the opener (tests).
    void reset();

private:
    UIApplication();
    static std::optional<URL> webForm(const URL& url);

    std::shared_ptr<URLOpener> opener_;
    std::vector<std::weak_ptr<UIWindow>> windows_;
    std::vector<std::shared_ptr<UIWindowScene>> scenes_;  // one per entry of windows_
    std::weak_ptr<UIWindow> key_;
};
