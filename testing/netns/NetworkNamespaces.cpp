/*
 * Creates two uniquely named network namespaces joined by a veth pair, and runs commands, threads
 * and nftables queries in them, all through the ip command. make() first deletes namespaces left
 * by runs whose owning process is gone. It then names the pair after this process's pid, its start
 * time and a random part, so removeLeftovers() can tell a live owner from a dead one. The
 * destructor kills what still runs inside each namespace and deletes it. inside() uses a
 * short-lived thread, so the caller's own thread never changes namespace.
 */
#include "netns/NetworkNamespaces.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "netns/NamespaceProcess.h"
#include "netns/NamespaceScope.h"

namespace {
std::string randomPart() {
    std::random_device random;
    std::string text;
    // Six hex digits, one of 16^6 = 16777216 values.
    for (int i = 0; i < 6; ++i) text += "0123456789abcdef"[random() % 16];
    return text;
}

Subprocess::Result ip(const std::vector<std::string>& arguments, const std::string& input = {}) {
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Subprocess::run(argv, input, 20);
}

std::vector<pid_t> pidsIn(const std::string& name) {
    std::vector<pid_t> pids;
    std::istringstream lines(ip({"netns", "pids", name}).output);
    // Reading stops at the first word that is not a number, so an empty or failed listing gives no
    // pids.
    for (long pid = 0; lines >> pid;) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}
}  // namespace

NetworkNamespaces::NetworkNamespaces(std::string client, std::string server)
    : client_(std::move(client)), server_(std::move(server)) {}

std::unique_ptr<NetworkNamespaces> NetworkNamespaces::make(std::string* reason) {
    auto because = [reason](std::string text) {
        if (reason) *reason = std::move(text);
        return nullptr;
    };
    if (Subprocess::systemProgram("ip").empty()) return because("iproute2's ip is not installed");
    removeLeftovers();
    const std::string stem =
        namePrefix + std::to_string(::getpid()) + "." + Subprocess::startTime(::getpid()) + "-" + randomPart();
    // made owns the names before any namespace exists, so an early return drops it and its
    // destructor deletes whatever was already added.
    std::unique_ptr<NetworkNamespaces> made(new NetworkNamespaces(stem + "-c", stem + "-s"));
    for (const auto& name : {made->client_, made->server_}) {
        auto added = ip({"netns", "add", name});
        // Only the first line of ip's message goes into the reason.
        if (!added.succeeded())
            return because("network namespaces cannot be made here (" + added.output.substr(0, added.output.find('\n')) +
                           "); they need root or CAP_SYS_ADMIN and CAP_NET_ADMIN");
    }
    // The veth is made from within the client namespace with its peer placed straight into the
    // server's, both ends named veth0, so addAddress() and the nftables rules can use one device
    // name on either side. New namespaces start with loopback down, so it is brought up too.
    const std::vector<std::vector<std::string>> steps{
        {"-n", made->client_, "link", "add", "veth0", "type", "veth", "peer", "name", "veth0", "netns", made->server_},
        {"-n", made->client_, "addr", "add", std::string(clientAddress) + "/24", "dev", "veth0"},
        {"-n", made->server_, "addr", "add", std::string(serverAddress) + "/24", "dev", "veth0"},
        {"-n", made->client_, "link", "set", "veth0", "up"},
        {"-n", made->server_, "link", "set", "veth0", "up"},
        {"-n", made->client_, "link", "set", "lo", "up"},
        {"-n", made->server_, "link", "set", "lo", "up"},
    };
    for (const auto& step : steps) {
        auto done = ip(step);
        // The first failing step ends setup, and made is dropped with both namespaces.
        if (!done.succeeded()) return because("the namespaces' link could not be set up: " + done.output);
    }
    return made;
}

NetworkNamespaces::~NetworkNamespaces() {
    remove(client_);
    remove(server_);
}

void NetworkNamespaces::remove(const std::string& name) {
    // What still runs inside was started by this harness; each goes by its own
    // id, and is waited on until it has ended, so a caller never finds it still
    // running once the namespace is gone.
    for (pid_t pid : pidsIn(name)) {
        ::kill(pid, SIGKILL);
        // The result is not checked: deletion goes ahead after at most 10 seconds per process.
        waitForProcessEnd(pid, 10);
    }
    ip({"netns", "delete", name});
}

Subprocess::Result NetworkNamespaces::run(Side side, const std::vector<std::string>& argv, const std::string& input) const {
    std::vector<std::string> arguments{"netns", "exec", name(side)};
    // An argv[0] starting with '/' is used as given; any other is looked up with systemProgram.
    // For {"nft", "list"} the command becomes ip netns exec <name> <nft's path> list.
    const auto program = argv.empty() || argv.front().rfind('/', 0) == 0 ? (argv.empty() ? std::string() : argv.front())
                                                                          : Subprocess::systemProgram(argv.front());
    if (program.empty()) return Subprocess::Result{false, -1, (argv.empty() ? "" : argv.front()) + ": not installed"};
    arguments.push_back(program);
    // argv is not empty here, since an empty argv gives an empty program and returns above.
    arguments.insert(arguments.end(), argv.begin() + 1, argv.end());
    return ip(arguments, input);
}

bool NetworkNamespaces::addAddress(Side side, const std::string& cidr) const {
    return ip({"-n", name(side), "addr", "add", cidr, "dev", "veth0"}).succeeded();
}

bool NetworkNamespaces::inside(Side side, const std::function<void()>& work) const {
    bool entered = false;
    // entered is written by the thread and read only after join, so no lock is needed.
    std::thread thread([&] {
        NamespaceScope scope(name(side));
        entered = scope.entered();
        if (entered) work();
    });
    thread.join();
    return entered;
}

std::vector<pid_t> NetworkNamespaces::processes(Side side) const { return pidsIn(name(side)); }

long NetworkNamespaces::countedPackets(Side side, const std::vector<std::string>& listed) const {
    std::vector<std::string> argv{"nft", "list"};
    argv.insert(argv.end(), listed.begin(), listed.end());
    const auto text = run(side, argv).output;
    const auto at = text.find("packets ");
    // atol reads the number just after "packets " (8 characters): "counter packets 12 bytes 720"
    // gives 12. Only the first counter counts, and output without one gives -1.
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + 8);
}

void NetworkNamespaces::removeLeftovers() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
        const std::string name = entry.path().filename().string();
        // Names without the prefix belong to something else and are left alone.
        if (name.rfind(namePrefix, 0) != 0) continue;
        // <prefix><pid>.<start time>-<random>-<side>
        const std::string owner = name.substr(std::string(namePrefix).size(), name.find('-', std::string(namePrefix).size()) -
                                                                               std::string(namePrefix).size());
        const auto dot = owner.find('.');
        if (dot == std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::atol(owner.substr(0, dot).c_str()));
        // A live process with the same pid and start time is a run still going on. A reused pid
        // has another start time, so its namespaces go.
        if (pid > 0 && Subprocess::startTime(pid) == owner.substr(dot + 1)) continue;  // its run goes on
        remove(name);
    }
}
