/*
 * Runs an unpacked systemd-resolved inside a private mount namespace joined to a lab's client
 * network namespace, with its own D-Bus system bus. start() checks the package and tools, then
 * starts a holder process whose pid anchors the mount namespace. Next it writes the sandbox's
 * passwd, group and resolv.conf copies and mounts them and a tmpfs /run over the machine's paths.
 * Last it starts dbus-daemon and systemd-resolved there. enter(), run(), resolvectl() and
 * busAddress() all reach that namespace through the holder's pid, so they are usable only after
 * start() has got past creating the holder.
 */
#include "netns/ResolvedSandbox.h"

#include <fstream>

#include "foundation/Subprocess.h"

namespace {
using Side = NetworkNamespaces::Side;

// A copy of a user database with line's entry, unless it has one of that name.
bool appendLine(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& line) {
    std::error_code error;
    if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error)) return false;
    std::ifstream in(to);
    // The entry is everything up to and including the first colon, so "systemd-resolve:" matches
    // only that exact user or group name, and a line starting "systemd-resolved:" is not taken for
    // it.
    const auto entry = line.substr(0, line.find(':') + 1);
    for (std::string existing; std::getline(in, existing);)
        if (existing.rfind(entry, 0) == 0) return true;
    std::ofstream out(to, std::ios::app);
    out << line << "\n";
    // False when the appended line could not be written out.
    return static_cast<bool>(out.flush());
}
}  // namespace

std::filesystem::path ResolvedSandbox::packageFolder() {
    // A function-local static, so dpkg-query runs once per process; the version it prints is
    // appended as is to name the cache folder.
    static const auto folder = [] {
        const auto version = Subprocess::run({"dpkg-query", "-W", "-f=${Version}", "systemd"});
        return std::filesystem::path("/var/cache/corvel") / ("systemd-resolved-" + version.output);
    }();
    return folder;
}

std::unique_ptr<ResolvedSandbox> ResolvedSandbox::make(const NetworkNamespaces& namespaces,
                                                       const std::filesystem::path& folder, std::string* why) {
    // The constructor is private, so make is the only way in; on failure the partly started
    // processes go with the discarded sandbox.
    std::unique_ptr<ResolvedSandbox> sandbox(new ResolvedSandbox(namespaces));
    if (!sandbox->start(folder, why)) return nullptr;
    return sandbox;
}

bool ResolvedSandbox::start(const std::filesystem::path& folder, std::string* why) {
    auto failed = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    const auto package = packageFolder();
    std::error_code error;
    if (!std::filesystem::exists(package / "lib/systemd/systemd-resolved", error))
        return failed("systemd-resolved is not unpacked in " + package.string() + " (scripts/setup does it)");
    for (const char* tool : {"unshare", "nsenter", "mount", "dbus-daemon", "gdbus", "sleep"})
        if (Subprocess::systemProgram(tool).empty()) return failed(std::string(tool) + " is not installed");
    // The error is ignored here; an unusable folder shows up below when the sandbox's files cannot
    // be written.
    std::filesystem::create_directories(folder, error);

    // The mount namespace lives as long as the process that made it; the
    // shell unshare execs once it is made says so, then becomes sleep.
    holder_ = std::make_unique<NamespaceProcess>(
        namespaces_.name(Side::client),
        std::vector<std::string>{Subprocess::systemProgram("unshare"), "--mount", "--propagation", "private", "--",
                                 "/bin/sh", "-c", "echo made && exec sleep infinity"},
        folder / "holder.log");
    if (!holder_->started()) return failed("unshare could not be started");
    // Waiting for "made" proves unshare succeeded, since the shell runs only after it; running()
    // rules out a shell that echoed and then died.
    if (!holder_->waitForOutput("made", 10) || !holder_->running())
        return failed("the mount namespace was not made: " + holder_->output());

    const auto passwd = folder / "passwd";
    const auto group = folder / "group";
    const auto resolvConf = folder / "resolv.conf";
    if (!appendLine("/etc/passwd", passwd, "systemd-resolve:x:991:991:systemd Resolver:/:/usr/sbin/nologin") ||
        !appendLine("/etc/group", group, "systemd-resolve:x:991:") ||
        !(std::ofstream(resolvConf) << "nameserver " << stubAddress << "\noptions edns0 trust-ad\n"))
        return failed("the sandbox's files could not be written in " + folder.string());
    // The order matters: the tmpfs must cover /run before mkdir runs, or the folders would be made
    // in the machine's /run, and every bind mount needs the private namespace so nothing reaches
    // the host.
    const std::vector<std::vector<std::string>> steps{
        {"mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/run"},
        {"mkdir", "-p", "/run/dbus", "/run/systemd"},
        {"mount", "--bind", passwd.string(), "/etc/passwd"},
        {"mount", "--bind", group.string(), "/etc/group"},
        {"mount", "--bind", (package / "usr/share/dbus-1/system.d").string(), "/etc/dbus-1/system.d"},
        {"mount", "--bind", resolvConf.string(), "/etc/resolv.conf"},
    };
    for (const auto& step : steps) {
        auto done = run(step);
        if (!done.succeeded())
            return failed(step.front() + " " + step.back() + " in the sandbox failed: " + done.output);
    }

    // Unlike run(), this does not resolve the program's name, so each argv given here starts with
    // an absolute path.
    auto inside = [this](std::vector<std::string> argv) {
        auto words = enter();
        words.insert(words.end(), argv.begin(), argv.end());
        return words;
    };
    // Children ended by their pids: a forked daemon would outlive the test.
    bus_ = std::make_unique<NamespaceProcess>(
        namespaces_.name(Side::client),
        inside({Subprocess::systemProgram("dbus-daemon"), "--system", "--nofork", "--nopidfile", "--print-address"}),
        folder / "dbus.log");
    // dbus-daemon prints its address only once it listens, so this line is the readiness signal.
    if (!bus_->waitForOutput("unix:path=", 10))
        return failed("the sandbox's system bus did not start: " + bus_->output());
    resolved_ = std::make_unique<NamespaceProcess>(namespaces_.name(Side::client),
                                                   inside({(package / "lib/systemd/systemd-resolved").string()}),
                                                   folder / "resolved.log");
    // Ready once its name is on the bus.
    auto owned = run({"gdbus", "wait", "--system", "--timeout", "15", "org.freedesktop.resolve1"});
    // gdbus wait alone could succeed for a name owned by something else, so the daemon must also
    // still be running.
    if (!owned.succeeded() || !resolved_->running())
        return failed("systemd-resolved did not come up: " + owned.output + resolved_->output());
    return true;
}

ResolvedSandbox::~ResolvedSandbox() {
    // Ends resolved first, then its bus, then the holder, so the mount namespace outlives
    // everything that runs in it; this is also the reverse of the members' declaration order.
    resolved_.reset();
    bus_.reset();
    holder_.reset();
}

std::vector<std::string> ResolvedSandbox::enter() const {
    // For a holder with pid 4242 this gives nsenter --mount=/proc/4242/ns/mnt --, to which the
    // program and its arguments are appended.
    return {Subprocess::systemProgram("nsenter"), "--mount=/proc/" + std::to_string(holder_->pid()) + "/ns/mnt", "--"};
}

Subprocess::Result ResolvedSandbox::run(const std::vector<std::string>& argv) const {
    auto words = enter();
    if (argv.empty()) return Subprocess::Result{false, -1, "nothing to run"};
    // An absolute path is kept as given; a bare name such as "mount" is looked up with
    // systemProgram on the machine, outside the mount namespace.
    words.push_back(argv.front().rfind('/', 0) == 0 ? argv.front() : Subprocess::systemProgram(argv.front()));
    words.insert(words.end(), argv.begin() + 1, argv.end());
    // Runs in the client network namespace, where nsenter then switches only the mount namespace.
    return namespaces_.run(Side::client, words);
}

Subprocess::Result ResolvedSandbox::resolvectl(const std::vector<std::string>& arguments) const {
    // The package's own resolvectl is used, matching the daemon's version.
    std::vector<std::string> argv{(packageFolder() / "usr/bin/resolvectl").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv);
}

bool ResolvedSandbox::useLanResolver(const std::string& address) const {
    // The default route is set only after the server was accepted; either failure gives false.
    return resolvectl({"dns", lanInterface, address}).succeeded() &&
           resolvectl({"default-route", lanInterface, "yes"}).succeeded();
}

std::string ResolvedSandbox::log() const { return resolved_ ? resolved_->output() : std::string(); }

std::string ResolvedSandbox::busAddress() const {
    // /proc/PID/root resolves paths in the holder's mount namespace, so the socket on the
    // sandbox's tmpfs /run is reachable from the host's view.
    return "unix:path=/proc/" + std::to_string(holder_->pid()) + "/root/run/dbus/system_bus_socket";
}
