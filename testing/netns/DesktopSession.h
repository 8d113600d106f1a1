#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "netns/ResolvedSandbox.h"
#include "support/UserSessionBus.h"

// The desktop session of UnprivilegedUser for a lab's client namespace: its
// session bus at $XDG_RUNTIME_DIR/bus with an unlocked Secret Service
// (UserSessionBus), and, inside the resolver's sandbox (whose system bus and
// resolv.conf are a desktop's), /dev/net/tun open to the user as udev makes
// it on a desktop (a container may keep it root's). Everything ends with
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

    // The session bus and keyring; programs started through its command()
    // get the environment such a session gives. They run inside the sandbox
    // (ResolvedSandbox::enter).
    const UserSessionBus& bus() const { return *bus_; }

private:
    explicit DesktopSession(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::filesystem::path folder_;
    std::unique_ptr<UserSessionBus> bus_;
};
