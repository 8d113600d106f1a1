/*
 * Starts a D-Bus session bus and a gnome-keyring Secret Service as the unprivileged user, in
 * folders made for that user, and waits until the secrets name has an owner on the bus. The
 * constructor works in order: folders, bus configuration, bus daemon and a wait for its socket,
 * keyring daemon, then polling with dbus-send. Any failed step returns early with ready false.
 * Every program goes through the member command, so each gets the session's environment and the
 * user's ids.
 */
#include "support/UserSessionBus.h"

#include "foundation/Subprocess.h"
#include "support/ChildProcess.h"
#include "support/RetryOnChanges.h"
#include "support/TextFiles.h"
#include "support/UnprivilegedUser.h"

namespace fs = std::filesystem;

namespace {
// dbus-daemon looks its own user up, which no account names: command runs
// where /etc/passwd is a copy in folder with a line for the user, bound over
// the machine's in a mount namespace of the program's own.
std::vector<std::string> withPasswd(const fs::path& folder, const fs::path& home, const std::vector<std::string>& command) {
    const auto file = folder / "passwd";
    const auto id = std::to_string(UnprivilegedUser::uid);
    // For uid and gid 4242 the added line reads "u4242:x:4242:4242::<home>:/usr/sbin/nologin".
    writeText(file, readText("/etc/passwd") + "u" + id + ":x:" + id + ":" + std::to_string(UnprivilegedUser::gid) + "::" +
                        home.string() + ":/usr/sbin/nologin\n");
    // Mode 0644, so the user's daemon can read the copy once it is bound over /etc/passwd.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // This wrapper goes outside the user's command, so the bind mount is done before setpriv drops
    // root. sh receives the file as $0 and the command as "$@", and exec makes the daemon the
    // process that unshare started.
    std::vector<std::string> words{Subprocess::systemProgram("unshare"), "--mount", "--", Subprocess::systemProgram("sh"),
                                   "-c", "mount --bind \"$0\" /etc/passwd && exec \"$@\"", file.string()};
    words.insert(words.end(), command.begin(), command.end());
    return words;
}
}  // namespace

UserSessionBus::UserSessionBus(const fs::path& folder, const fs::path& runtime, const fs::path& socket)
    : folder_(folder), runtime_(runtime), socket_(socket) {
    if (!UnprivilegedUser::makeFolder(home()) || !UnprivilegedUser::makeFolder(runtime) ||
        !UnprivilegedUser::makeFolder(socket.parent_path()))
        return;
    // A bus of the session's kind, without the services folders of a home it does not have.
    writeText(folder / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path=" + socket.string() + "</listen><auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>\n");
    bus_ = std::make_unique<ChildProcess>(
        withPasswd(folder, home(),
                   command({"/usr/bin/dbus-daemon", "--config-file=" + (folder / "bus.conf").string(), "--nofork",
                            "--nopidfile"})),
        folder / "bus.log");
    // The socket appearing in its folder is the sign that the daemon listens; if it does not
    // appear within 20 seconds, the constructor stops.
    if (!bus_->started() || !retryOnChanges(socket.parent_path(), 20, [&] { return fs::exists(socket); })) return;

    // A throwaway password makes and unlocks the default collection.
    writeText(folder / "password", "corvel-keyring");
    keyring_ = std::make_unique<ChildProcess>(
        command({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}),
        folder / "keyring.log", folder / "password");
    if (!keyring_->started()) return;
    const auto ask = command({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                              "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
    // Retried on each change in the runtime folder and every 20 ms; each try runs dbus-send with
    // 10 seconds to end, until its reply says the secrets name is owned.
    ready_ = retryOnChanges(runtime, 20, [&] {
        ChildProcess asked(ask, folder / "ask.log");
        return asked.exitStatus(10) == 0 && readText(folder / "ask.log").find("boolean true") != std::string::npos;
    });
}

UserSessionBus::~UserSessionBus() {
    // The keyring is stopped while its bus is still there.
    keyring_.reset();
    bus_.reset();
}

std::map<std::string, std::string> UserSessionBus::environment() const {
    return {{"HOME", home().string()},
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket_.string()},
            {"PATH", "/usr/local/bin:/usr/bin:/bin"}};
}

std::vector<std::string> UserSessionBus::command(const std::vector<std::string>& argv,
                                                 const std::map<std::string, std::string>& extra) const {
    auto environment = this->environment();
    // An entry in extra replaces the session variable of the same name.
    for (const auto& [name, value] : extra) environment[name] = value;
    return UnprivilegedUser::command(argv, environment);
}

std::string UserSessionBus::output() const {
    return "bus: " + readText(folder_ / "bus.log") + "\nkeyring: " + readText(folder_ / "keyring.log");
}
