#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "netns/ResolvedSandbox.h"
#include "support/UserSessionBus.h"

// The desktop session of UnprivilegedUser for a lab's client namespace: its
// session bus at $XDG_RUNTIME_DIR/bus with an unlocked Secret Service
// (UserSessionBus), and, inside the resolver's sandbox (whose system bus and
// resolv.conf are a desktop's), /dev/net/tun open to the user as udev makes
// it on a desktop (a container may keep it root's). Programs started through
// command() get the environment such a session gives. Everything ends with
// this object, its folder with it.
class DesktopSession {
public:
    // folder: made for the session (the user's home and runtime folder), where
    // the user can reach it. None, and why, when the session cannot run here.
    static std::unique_ptr<DesktopSession> make(const ResolvedSandbox& sandbox, const std::filesystem::path& folder,
                                                std::string* why = nullptr);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // The user's home, which the user owns.
    std::filesystem::path home() const { return folder_ / "home"; }
    // HOME, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS (naming the bus at the
    // runtime folder, as desktops do) and PATH.
    std::map<std::string, std::string> environment() const;
    // argv (absolute paths) as the user runs it in the session: the user's
    // ids taken, the session's environment and extra, nothing else of this
    // process's. It runs inside the sandbox (ResolvedSandbox::enter).
    std::vector<std::string> command(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& extra = {}) const;

private:
    explicit DesktopSession(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::filesystem::path folder_;
    std::unique_ptr<UserSessionBus> bus_;
};
