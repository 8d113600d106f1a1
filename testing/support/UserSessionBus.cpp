#include "support/UserSessionBus.h"

#include "support/AsUser.h"
#include "support/ChildProcess.h"
#include "support/RetryOnChanges.h"
#include "support/TextFiles.h"

namespace fs = std::filesystem;

UserSessionBus::UserSessionBus(uid_t uid, const fs::path& folder, const fs::path& runtime, const fs::path& socket)
    : folder_(folder), socket_(socket) {
    AsUser::makeOwnedFolder(uid, folder / "home");
    AsUser::makeOwnedFolder(uid, runtime);
    AsUser::makeOwnedFolder(uid, socket.parent_path());
    // A bus of the session's kind, without the services folders of a home it does not have.
    writeText(folder / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path=" + socket.string() + "</listen><auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>\n");
    // dbus-daemon looks its own user up.
    AsUser::writePasswd(uid, folder / "home", folder / "passwd");
    const std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=" + (folder / "home").string(),
                                               "XDG_RUNTIME_DIR=" + runtime.string(), "DBUS_SESSION_BUS_ADDRESS=" + address()};
    AsUser daemon{uid, environment, {}, folder / "passwd"};
    bus_ = std::make_unique<ChildProcess>(
        daemon.spawn("/usr/bin/dbus-daemon", {"--config-file=" + (folder / "bus.conf").string(), "--nofork", "--nopidfile"},
                     folder / "bus.log"));
    if (!bus_->started() || !retryOnChanges(socket.parent_path(), 20, [&] { return fs::exists(socket); })) return;

    // A throwaway password makes and unlocks the default collection.
    writeText(folder / "password", "corvel-keyring");
    AsUser keyring{uid, environment, folder / "password", {}};
    keyring_ = std::make_unique<ChildProcess>(keyring.spawn(
        "/usr/bin/gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"}, folder / "keyring.log"));
    if (!keyring_->started()) return;
    AsUser client{uid, environment, {}, {}};
    const std::vector<std::string> ask{"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                                       "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"};
    ready_ = retryOnChanges(runtime, 20, [&] {
        return client.run("/usr/bin/dbus-send", ask, folder / "ask.log", 10).output.find("boolean true") != std::string::npos;
    });
}

UserSessionBus::~UserSessionBus() {
    keyring_.reset();
    bus_.reset();
}

std::string UserSessionBus::output() const {
    return "bus: " + readText(folder_ / "bus.log") + "\nkeyring: " + readText(folder_ / "keyring.log");
}
