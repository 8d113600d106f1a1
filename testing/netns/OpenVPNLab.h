#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netns/NamespaceHttpHost.h"
#include "netns/NamespaceProcess.h"
#include "netns/NetworkNamespaces.h"
#include "service/OpenVPNServerProfile.h"

// A real OpenVPN server (Debian's openvpn, TCP on 198.51.100.1:1194) in the
// server namespace of a fresh pair, with a test PKI made for the run. Clients
// get addresses in 192.0.2.0/24; the server's end is 192.0.2.1, where an
// HTTP host answers that only the tunnel reaches; the server pushes it as
// the name server too (dhcp-option DNS; another on a restart), where a test
// may run one, and, as a careless server may, verb 7 (a client that took it would log its keys). Beside it two hosts a
// client reaches directly over the veth: one on the VPN server's own address
// and one on another address. User names and passwords are checked by the
// lab program's verifier against the profile's secret. Everything goes with
// this object.
class OpenVPNLab {
public:
    static constexpr int port = 1194;
    static constexpr int httpPort = 8080;
    static constexpr const char* insideAddress = "192.0.2.1";
    static constexpr const char* outsideAddress = "198.51.100.3";
    static constexpr const char* insideAnswer = "Hello from the inside host, through the tunnel";

    // folder: a private folder for the PKI, the server's files and logs.
    // verifier: the lab program (corvel-tunnel-lab), run by the server as
    // "<verifier> verify <secret file> <credentials file>".
    static std::unique_ptr<OpenVPNLab> make(const std::filesystem::path& folder, const std::filesystem::path& verifier,
                                            std::string* why = nullptr);

    NetworkNamespaces& namespaces() { return *namespaces_; }
    const std::string& client() const { return namespaces_->name(NetworkNamespaces::Side::client); }
    // What the service stand-in needs to hand out configurations for this server.
    const OpenVPNServerProfile& profile() const { return profile_; }
    // A GET of address:8080 from the client namespace; none when it cannot be reached.
    // The wait is one a busy machine meets; a refusal ends it at once.
    std::optional<std::string> fetch(const std::string& address, double seconds = 10) const;
    // Passwords handed out so far stop working: the server takes another secret.
    bool rotateCredentials();
    bool serverRunning() { return server_ && server_->running(); }
    // The server gone at once (SIGKILL), as a crashed or cut-off one is, and started again.
    void killServer();
    bool startServer(std::string* why = nullptr);
    // The server started again, pushing nameServer as its name server
    // (dhcp-option DNS) and then options (each what follows "push").
    bool restartPushing(const std::vector<std::string>& options, std::string* why = nullptr,
                        const std::string& nameServer = insideAddress);
    // The server answers on address (in 198.51.100.0/24) too: a second
    // numeric remote for the same server, forwarded in the server namespace.
    bool addServerAddress(const std::string& address);
    // The server answers on port `extra` too (TCP, forwarded in the server
    // namespace), as servers listen on 53 or 443 to pass firewalls.
    bool addServerPort(int extra);
    // Counts, from now on, the client's connection attempts to the server
    // (TCP SYNs to its port leaving the client namespace) with nftables.
    bool countAttempts();
    // The attempts counted so far; -1 when they are not counted.
    long attempts() const;
    // Counts, from now on, the DNS packets (UDP and TCP port 53) that come
    // over the LAN (the veth) into the server namespace, to any address:
    // names asked in the clear beside the tunnel.
    bool countLanNames();
    // The packets counted so far; -1 when they are not counted.
    long lanNames() const;
    std::string serverLog() const { return server_ ? server_->output() : std::string(); }

private:
    OpenVPNLab() = default;
    static std::string pushedNameServer(const std::string& address);
    bool start(const std::filesystem::path& folder, const std::filesystem::path& verifier, std::string* why);

    std::unique_ptr<NetworkNamespaces> namespaces_;
    OpenVPNServerProfile profile_;
    std::filesystem::path secretFile_;
    std::filesystem::path serverFolder_;
    std::string configuration_;
    std::unique_ptr<NamespaceProcess> server_;
    std::unique_ptr<NamespaceHttpHost> inside_;
    std::unique_ptr<NamespaceHttpHost> vpnServer_;
    std::unique_ptr<NamespaceHttpHost> outside_;
};
