#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

class ChildProcess;

// A desktop user's session bus with an unlocked Secret Service
// (gnome-keyring), both run as the uid (AsUser). The bus listens at socket:
// $XDG_RUNTIME_DIR/bus, where systemd puts it, or elsewhere, where only
// DBUS_SESSION_BUS_ADDRESS names it. Their files live in folder, which the
// uid owns; both daemons end with the object.
class UserSessionBus {
public:
    UserSessionBus(uid_t uid, const std::filesystem::path& folder, const std::filesystem::path& runtime,
                   const std::filesystem::path& socket);
    ~UserSessionBus();

    // Whether the bus listens and the Secret Service answers on it.
    bool ready() const { return ready_; }
    // DBUS_SESSION_BUS_ADDRESS for it.
    std::string address() const { return "unix:path=" + socket_.string(); }
    // What the daemons said, for a failure's message.
    std::string output() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path socket_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> keyring_;
    bool ready_ = false;
};
