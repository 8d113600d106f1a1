#include "netns/DesktopSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "foundation/Subprocess.h"

std::unique_ptr<DesktopSession> DesktopSession::make(const ResolvedSandbox& sandbox, const std::filesystem::path& home,
                                                     std::string* why) {
    std::unique_ptr<DesktopSession> session(new DesktopSession(sandbox, home));
    if (!session->start(why)) return nullptr;
    return session;
}

bool DesktopSession::start(std::string* why) {
    auto failed = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    for (const char* tool : {"setpriv", "env", "dbus-daemon", "gnome-keyring-daemon", "gdbus", "install", "mknod"})
        if (Subprocess::systemProgram(tool).empty()) return failed(std::string(tool) + " is not installed");
    const auto uid = std::to_string(UnprivilegedUser::uid);
    runtime_ = "/run/user/" + uid;
    std::error_code error;
    std::filesystem::create_directories(home_, error);
    std::filesystem::permissions(home_, std::filesystem::perms::owner_all, error);
    if (error || !UnprivilegedUser::own(home_)) return failed("the user's home " + home_.string() + " could not be made");
    if (!sandbox_.addAccount("corvel-user", UnprivilegedUser::uid, UnprivilegedUser::gid, home_))
        return failed("the user's account could not be added inside the sandbox");
    // The tun device open to every user, as udev makes it on a desktop (a
    // container may keep it root's), on a folder of the sandbox's own.
    for (const auto& step : std::vector<std::vector<std::string>>{
             {"install", "-d", "-m", "0755", "/run/user"},
             {"install", "-d", "-o", uid, "-g", std::to_string(UnprivilegedUser::gid), "-m", "0700", runtime_},
             {"mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/dev/net"},
             {"mknod", "-m", "0666", "/dev/net/tun", "c", "10", "200"}}) {
        const auto done = sandbox_.run(step);
        if (!done.succeeded()) return failed(step.front() + " " + step.back() + " in the sandbox failed: " + done.output);
    }

    bus_ = sandbox_.launch(command({Subprocess::systemProgram("dbus-daemon"), "--session",
                                    "--address=unix:path=" + runtime_ + "/bus", "--nofork", "--nopidfile",
                                    "--print-address"}),
                           home_ / "bus.log");
    if (!bus_->waitForOutput("unix:path=", 10) || !bus_->running())
        return failed("the session bus did not start: " + bus_->output());

    // A throwaway password creates and unlocks the login collection; it goes
    // in through a file of the user's, never on a command line.
    std::random_device random;
    const auto password = home_ / "keyring-password";
    std::ofstream(password) << "corvel-" << random();
    if (::chmod(password.c_str(), 0600) != 0 || ::chown(password.c_str(), UnprivilegedUser::uid, UnprivilegedUser::gid) != 0)
        return failed("the keyring's password could not be written");
    keyring_ = sandbox_.launch(command({"/bin/sh", "-c", "exec \"$0\" --foreground --unlock --components=secrets < \"$1\"",
                                        Subprocess::systemProgram("gnome-keyring-daemon"), password.string()}),
                               home_ / "keyring.log");
    const auto up = sandbox_.run(command({Subprocess::systemProgram("gdbus"), "wait", "--session", "--timeout", "15",
                                          "org.freedesktop.secrets"}));
    std::filesystem::remove(password, error);
    if (!up.succeeded() || !keyring_->running())
        return failed("the Secret Service did not come up: " + up.output + keyring_->output());
    return true;
}

DesktopSession::~DesktopSession() {
    keyring_.reset();
    bus_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
}

std::map<std::string, std::string> DesktopSession::environment() const {
    return {{"HOME", home_.string()},
            {"XDG_RUNTIME_DIR", runtime_},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime_ + "/bus"},
            {"PATH", "/usr/local/bin:/usr/bin:/bin"}};
}

std::vector<std::string> DesktopSession::command(const std::vector<std::string>& argv,
                                                 const std::map<std::string, std::string>& extra) const {
    auto environment = this->environment();
    for (const auto& [name, value] : extra) environment[name] = value;
    // env -i: the program sees this environment and nothing of the test's.
    std::vector<std::string> words{Subprocess::systemProgram("env"), "-i"};
    for (const auto& [name, value] : environment) words.push_back(name + "=" + value);
    words.insert(words.end(), argv.begin(), argv.end());
    return UnprivilegedUser::command(words);
}
