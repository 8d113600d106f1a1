#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ChildProcess;

// A desktop user's session bus with an unlocked Secret Service
// (gnome-keyring), both run as UnprivilegedUser. The bus listens at socket:
// $XDG_RUNTIME_DIR/bus, where systemd puts it, or elsewhere, where only
// DBUS_SESSION_BUS_ADDRESS names it. Their files and the user's home live in
// folder; both daemons end with the object.
class UserSessionBus {
public:
    UserSessionBus(const std::filesystem::path& folder, const std::filesystem::path& runtime,
                   const std::filesystem::path& socket);
    ~UserSessionBus();

    // Whether the bus listens and the Secret Service answers on it.
    bool ready() const { return ready_; }
    // The user's home, which the user owns.
    std::filesystem::path home() const { return folder_ / "home"; }
    // argv (absolute paths) as the user runs it in the session: the user's
    // ids taken (UnprivilegedUser::command), the environment the session
    // gives its programs (HOME, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS,
    // PATH) and extra, nothing else of this process's.
    std::vector<std::string> command(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& extra = {}) const;
    // What the daemons said, for a failure's message.
    std::string output() const;

private:
    std::map<std::string, std::string> environment() const;

    std::filesystem::path folder_;
    std::filesystem::path runtime_;
    std::filesystem::path socket_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> keyring_;
    bool ready_ = false;
};
