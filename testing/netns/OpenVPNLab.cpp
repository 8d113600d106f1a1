/*
 * Builds an OpenVPN test lab: a namespace pair, a test PKI whose files and server configuration
 * are written privately, an openvpn server run as a NamespaceProcess in the server namespace, and
 * three HTTP hosts. make() checks for openvpn and hands over to start(), whose steps go in order,
 * since each needs the one before. configuration_ keeps the configuration without its pushed name
 * server, so restartPushing() can rewrite server.conf with another one and extra push lines. The
 * nftables helpers load a table in one namespace and read its first counter back through
 * countedPackets().
 */
#include "netns/OpenVPNLab.h"

#include <signal.h>

#include "netns/HttpProbe.h"
#include "service/OpenVPNTestPKI.h"
#include "service/PrivateFile.h"

namespace {
std::unique_ptr<OpenVPNLab> fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return nullptr;
}
}  // namespace

std::unique_ptr<OpenVPNLab> OpenVPNLab::make(const std::filesystem::path& folder, const std::filesystem::path& verifier,
                                             std::string* why) {
    if (Subprocess::systemProgram("openvpn").empty()) return fail(why, "Debian's openvpn is not installed");
    std::unique_ptr<OpenVPNLab> lab(new OpenVPNLab);
    // A failed start drops lab, and with it whatever start() had made.
    if (!lab->start(folder, verifier, why)) return nullptr;
    return lab;
}

bool OpenVPNLab::start(const std::filesystem::path& folder, const std::filesystem::path& verifier, std::string* why) {
    auto failed = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    // make() fills *why itself when the namespaces cannot be made.
    namespaces_ = NetworkNamespaces::make(why);
    if (!namespaces_) return false;
    // The outside host listens on this second address of the server's veth end.
    if (!namespaces_->addAddress(NetworkNamespaces::Side::server, std::string(outsideAddress) + "/24"))
        return failed("the outside host's address could not be added");

    auto pki = OpenVPNTestPKI::make(NetworkNamespaces::serverAddress, port);
    if (!pki) return failed("the test PKI could not be made");
    profile_ = pki->client;
    const auto serverFolder = folder / "server";
    std::error_code error;
    std::filesystem::create_directories(serverFolder, error);
    // Errors from making the folders and narrowing them to the owner land in error unchecked; a
    // missing folder shows up as a failed write below.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    std::filesystem::permissions(serverFolder, std::filesystem::perms::owner_all, error);
    secretFile_ = serverFolder / "credential.secret";
    const auto file = [&](const char* name) { return (serverFolder / name).string(); };
    const std::string configuration =
        "mode server\ntls-server\ndev tun\nproto tcp-server\nlocal " + std::string(NetworkNamespaces::serverAddress) +
        "\nport " + std::to_string(port) +
        "\ntopology subnet\nserver 192.0.2.0 255.255.255.0\n"
        // As a careless server may: a client that took it would log its keys.
        "push \"verb 7\"\n"
        "ca " + file("ca.crt") + "\ncert " + file("server.crt") + "\nkey " + file("server.key") +
        "\ndh none\ntls-crypt " + file("tls-crypt.key") +
        "\nverify-client-cert require\nscript-security 2\n"
        "auth-user-pass-verify \"" + verifier.string() + " verify " + secretFile_.string() + "\" via-file\n"
        "tmp-dir " + serverFolder.string() + "\nkeepalive 10 60\nverb 3\n";
    // The secret written here is the one the verifier checks; rotateCredentials() overwrites this
    // same file.
    if (!PrivateFile::write(serverFolder / "ca.crt", profile_.certificateAuthority) ||
        !PrivateFile::write(serverFolder / "server.crt", pki->serverCertificate) ||
        !PrivateFile::write(serverFolder / "server.key", pki->serverKey) ||
        !PrivateFile::write(serverFolder / "tls-crypt.key", profile_.tlsCryptKey) ||
        !PrivateFile::write(secretFile_, profile_.credentialSecret) ||
        !PrivateFile::write(serverFolder / "server.conf", configuration + pushedNameServer(insideAddress)))
        return failed("the OpenVPN server's files could not be written in " + serverFolder.string());

    // Both are set before startServer(), which reads server.conf from serverFolder_ and is called
    // again on restarts.
    serverFolder_ = serverFolder;
    configuration_ = configuration;
    if (!startServer(why)) return false;

    using Side = NetworkNamespaces::Side;
    // All three hosts use port 8080 in the server namespace, each on its own address.
    // insideAddress is the server's end of the tunnel, which is why the server starts first.
    inside_ = std::make_unique<NamespaceHttpHost>(namespaces_->name(Side::server), insideAddress, httpPort, insideAnswer);
    vpnServer_ = std::make_unique<NamespaceHttpHost>(namespaces_->name(Side::server), NetworkNamespaces::serverAddress,
                                                     httpPort, "Hello from the VPN server's own address");
    outside_ = std::make_unique<NamespaceHttpHost>(namespaces_->name(Side::server), outsideAddress, httpPort,
                                                   "Hello from a host beside the VPN server");
    if (!inside_->listening() || !vpnServer_->listening() || !outside_->listening())
        return failed("the lab's HTTP hosts could not listen");
    return true;
}

bool OpenVPNLab::startServer(std::string* why) {
    // A running server is kept, so a second call in a row does nothing, while a call after
    // killServer() starts a new one.
    if (serverRunning()) return true;
    // Replacing server_ destroys any earlier NamespaceProcess, which stops it and waits for its
    // output.
    server_ = std::make_unique<NamespaceProcess>(namespaces_->name(NetworkNamespaces::Side::server),
                                                 std::vector<std::string>{Subprocess::systemProgram("openvpn"), "--config",
                                                                          (serverFolder_ / "server.conf").string()},
                                                 serverFolder_ / "openvpn.log");
    // Ready once it says so; a server that is gone by then (a port still held, a bad file) is no server.
    if (server_->waitForOutput("Initialization Sequence Completed", 20) && server_->running()) return true;
    // The server's output so far goes into *why, so a failed start shows openvpn's own messages.
    if (why) *why = "the OpenVPN server did not start:\n" + server_->output();
    return false;
}

std::string OpenVPNLab::pushedNameServer(const std::string& address) {
    return "push \"dhcp-option DNS " + address + "\"\n";
}

bool OpenVPNLab::restartPushing(const std::vector<std::string>& options, std::string* why,
                                const std::string& nameServer) {
    // Built from configuration_, so pushes from an earlier restart do not carry over; the name
    // server comes first, then options in order.
    std::string configuration = configuration_ + pushedNameServer(nameServer);
    for (const auto& option : options) configuration += "push \"" + option + "\"\n";
    // The old server is gone before the file is rewritten and the new one binds the same port.
    killServer();
    if (PrivateFile::write(serverFolder_ / "server.conf", configuration)) return startServer(why);
    if (why) *why = "the OpenVPN server's configuration could not be written";
    return false;
}

void OpenVPNLab::killServer() {
    if (!server_) return;
    // SIGKILL ends it at once instead of by stop()'s SIGTERM; stop() then reaps it and drains its
    // log.
    server_->signal(SIGKILL);
    server_->stop();
}

bool OpenVPNLab::addServerAddress(const std::string& address) {
    using Side = NetworkNamespaces::Side;
    // A prerouting DNAT rule sends TCP to address:1194 on to the server's own veth address, where
    // openvpn listens.
    const std::string table = "table ip corvel_lab_alias {\n\tchain prerouting {\n"
                              "\t\ttype nat hook prerouting priority -100;\n"
                              "\t\tip daddr " + address + " tcp dport " + std::to_string(port) +
                              " dnat to " + NetworkNamespaces::serverAddress + "\n\t}\n}\n";
    // The address goes on the server's veth end as well, so the server namespace answers for it on
    // the LAN before the rule rewrites it.
    return namespaces_->addAddress(Side::server, address + "/24") &&
           namespaces_->run(Side::server, {"nft", "-f", "-"}, table).succeeded();
}

bool OpenVPNLab::addServerPort(int extra) {
    const std::string server = NetworkNamespaces::serverAddress;
    const std::string table = "table ip corvel_lab_port {\n\tchain prerouting {\n"
                              "\t\ttype nat hook prerouting priority -100;\n"
                              "\t\tip daddr " + server + " tcp dport " + std::to_string(extra) + " dnat to " + server +
                              ":" + std::to_string(port) + "\n\t}\n}\n";
    return namespaces_->run(NetworkNamespaces::Side::server, {"nft", "-f", "-"}, table).succeeded();
}

namespace {
constexpr const char* attemptsTable = "corvel_test_attempts";
}

bool OpenVPNLab::countAttempts() {
    const std::string table = std::string("table ip ") + attemptsTable + " {\n\tchain output {\n"
                              "\t\ttype filter hook output priority -10;\n"
                              "\t\tip daddr " + NetworkNamespaces::serverAddress + " tcp dport " + std::to_string(port) +
                              " tcp flags & (syn | ack) == syn counter\n\t}\n}\n";
    return namespaces_->run(NetworkNamespaces::Side::client, {"nft", "-f", "-"}, table).succeeded();
}

long OpenVPNLab::attempts() const {
    // -1 until countAttempts() has loaded the table, since the listing then has no counter.
    return namespaces_->countedPackets(NetworkNamespaces::Side::client, {"table", "ip", attemptsTable});
}

namespace {
constexpr const char* lanNamesTable = "corvel_test_lan_names";
}

bool OpenVPNLab::countLanNames() {
    // Only packets that come in on veth0 are counted, so tunnel traffic is not; priority -300 sits
    // before the -100 NAT chains, so packets are counted to any address.
    const std::string table = std::string("table inet ") + lanNamesTable + " {\n\tchain prerouting {\n"
                              "\t\ttype filter hook prerouting priority -300;\n"
                              "\t\tiifname \"veth0\" meta l4proto { tcp, udp } th dport 53 counter\n\t}\n}\n";
    return namespaces_->run(NetworkNamespaces::Side::server, {"nft", "-f", "-"}, table).succeeded();
}

long OpenVPNLab::lanNames() const {
    return namespaces_->countedPackets(NetworkNamespaces::Side::server, {"table", "inet", lanNamesTable});
}

std::optional<std::string> OpenVPNLab::fetch(const std::string& address, double seconds) const {
    // From the client namespace, so the address decides the path: insideAddress needs the tunnel,
    // and the other two go over the veth.
    return HttpProbe::get(client(), address, httpPort, "/", seconds);
}

bool OpenVPNLab::rotateCredentials() {
    const auto secret = OpenVPNTestPKI::randomSecret();
    // An empty secret counts as failure, and the old secret file stays as it was.
    return !secret.empty() && PrivateFile::write(secretFile_, secret);
}
