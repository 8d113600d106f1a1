#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "netns/NamespaceHttpHost.h"
#include "netns/NamespaceProcess.h"
#include "netns/NetworkNamespaces.h"
#include "service/VLESSServerProfile.h"

// A real VLESS server (Debian's v2ray on 198.51.100.1:8443) in the server
// namespace of a pair, with an id made for the run. Behind it, on
// 203.0.113.0/24, an HTTP host (203.0.113.1:8080) and a DNS server
// (203.0.113.53, v2ray's own, which knows "inside.corvel.test") that only the
// server side reaches: the server namespace refuses what comes over the veth
// for them. The client namespace routes that network over the veth, as a
// device routes everywhere, so nothing but the engine stands between it and
// the refusal. The server also takes VLESS over TLS on a port of its own.
// The server and the hosts go with this object, the namespaces with their
// owner.
class VLESSLab {
public:
    static constexpr int port = 8443;
    static constexpr int httpPort = 8080;
    static constexpr const char* behind = "203.0.113.0/24";
    static constexpr const char* insideAddress = "203.0.113.1";
    static constexpr const char* insideName = "inside.corvel.test";
    static constexpr const char* dnsAddress = "203.0.113.53";
    static constexpr const char* insideAnswer = "Hello from the inside host, through the engine";
    // The same server over TLS, with a certificate for tlsServerName (and the
    // server's address) signed by a CA made for the run.
    static constexpr int tlsPort = 9443;
    static constexpr const char* tlsServerName = "vless.corvel.test";

    // folder: a private folder for the server's configuration and log.
    static std::unique_ptr<VLESSLab> make(NetworkNamespaces& namespaces, const std::filesystem::path& folder,
                                          std::string* why = nullptr);

    NetworkNamespaces& namespaces() { return namespaces_; }
    const std::string& client() const { return namespaces_.name(NetworkNamespaces::Side::client); }
    // What the service stand-in needs to hand out profiles for this server.
    const VLESSServerProfile& profile() const { return profile_; }
    // The CA (PEM) that signed the TLS inbound's certificate.
    const std::string& certificateAuthority() const { return authority_; }
    // A GET of the inside host from the client namespace; none when it cannot be reached.
    std::optional<std::string> fetchInside(double seconds = 3) const;
    bool serverRunning() { return server_ && server_->running(); }
    std::string serverLog() const { return server_ ? server_->output() : std::string(); }

private:
    explicit VLESSLab(NetworkNamespaces& namespaces) : namespaces_(namespaces) {}
    bool start(const std::filesystem::path& folder, std::string* why);

    NetworkNamespaces& namespaces_;
    VLESSServerProfile profile_;
    std::string authority_;
    std::unique_ptr<NamespaceProcess> server_;
    std::unique_ptr<NamespaceHttpHost> inside_;
};
