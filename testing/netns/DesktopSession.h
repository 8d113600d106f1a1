#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "netns/NamespaceProcess.h"
#include "netns/ResolvedSandbox.h"
#include "support/UnprivilegedUser.h"

// The desktop session of UnprivilegedUser in a lab's client namespace, inside its
// resolver's sandbox (so the system bus and resolv.conf are a desktop's): the
// user has an account there and a home of its own, /dev/net/tun is open to
// it as on a desktop, its runtime folder
// /run/user/<uid> (0700, the user's) holds the session bus at
// $XDG_RUNTIME_DIR/bus, and an unlocked Secret Service (gnome-keyring) serves
// on it, all run as the user. Programs started through command() get the
// environment such a session gives. Everything ends with this object, the
// home folder with it.
class DesktopSession {
public:
    // home: a folder to make for the user, where the user can reach it.
    // None, and why, when the session cannot run here.
    static std::unique_ptr<DesktopSession> make(const ResolvedSandbox& sandbox, const std::filesystem::path& home,
                                                std::string* why = nullptr);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    const std::filesystem::path& home() const { return home_; }
    // HOME, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS (naming the bus at the
    // runtime folder, as desktops do) and PATH.
    std::map<std::string, std::string> environment() const;
    // argv (absolute paths) as the user runs it in the session: the user's
    // ids taken, the session's environment and extra. It runs inside the
    // sandbox (ResolvedSandbox::run, launch, enter).
    std::vector<std::string> command(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& extra = {}) const;

private:
    DesktopSession(const ResolvedSandbox& sandbox, std::filesystem::path home)
        : sandbox_(sandbox), home_(std::move(home)) {}
    bool start(std::string* why);

    const ResolvedSandbox& sandbox_;
    std::filesystem::path home_;
    std::string runtime_;
    std::unique_ptr<NamespaceProcess> bus_;
    std::unique_ptr<NamespaceProcess> keyring_;
};
