#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "networkextension/NEHostThread.h"
#include "networkextension/NETunnelProviderHost.h"

namespace OpenVPN {

// What the system runs for the OpenVPN tunnel extension: Debian's openvpn
// (2.6) as a child of a thread of its own, on the installed configuration.
//
// The configuration text (checked against the parser's allowlist again) goes
// into a 0600 file in the app group's folder, removed as soon as openvpn has
// read it; openvpn connects to a Unix socket of ours beside it for its
// management interface (no other process is served there), holds until
// released, and asks there for the user name and password, which are read
// from the keychain item the protocol refers to: no secret is ever in a
// file, an argument or the environment. openvpn's output goes through a pipe
// into the tunnel's debug log, which stays bounded and never holds the user
// name or password, nor keys: openvpn logs at verb 4 at most, whatever the
// configuration says or the server pushes. Every restart of
// openvpn (a refused connect, a lost server, a signal) holds until the host
// releases it, after a back-off of 1 s doubling to 30 s on the scheduler's
// clock, back at 1 s after a connection that held for 30 s; the first start
// is released at once.
// ">STATE:" lines become the connection's status (connected at
// CONNECTED, reasserting at RECONNECTING, disconnecting at EXITING);
// AUTH_FAILED and ">FATAL:" end the start with a provider error, as does a
// tunnel not up callBackTimeout seconds (on the scheduler's clock) after the
// start. Name servers the server pushes (read from its up report) and the
// tunnel routes get every name query from the first CONNECTED until the
// tunnel ends, reconnects included (NameServerRedirect; one the tunnel does
// not route is left out, said in the log), and go to systemd-resolved for the
// tunnel's link where it accepts them (ResolvedLink); a redirect that cannot
// be put in place ends the start. openvpn is handed its server's addresses,
// looked up before any redirect (ServerAddresses), so it never asks for a
// name itself. A stop
// asks openvpn to exit over the management socket and reaps it (killed when
// it lingers); openvpn dies with the thread that started it, and a start
// removes what a crashed run left behind.
//
// With include-all-networks, the kill switch goes up at CONNECTED (the tunnel
// interface and the server openvpn reached) and stays while the tunnel
// reconnects, and also when openvpn dies while connected, until a tunnel is
// back or the system is asked to stop; a stop lifts it. Always held by a
// std::shared_ptr.
class TunnelHost final : public NETunnelProviderHost, public std::enable_shared_from_this<TunnelHost> {
public:
    static constexpr double callBackTimeout = 10.0;

    ~TunnelHost() override;

    std::optional<NEVPNError> preflight(const NETunnelProviderProtocol& protocol) override;
    void start(const NETunnelProviderProtocol& protocol, const PropertyDictionary& options, Events events) override;
    void stop() override;

    // The process id of the running openvpn, -1 when none runs.
    pid_t openVPNProcess() const { return pid_; }

private:
    struct Launch;
    void run(const std::shared_ptr<Launch>& launch, const Events& events);

    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> timedOut_{false};
    std::atomic<pid_t> pid_{-1};
    std::uint64_t holds_ = 0;                   // restarts held so far, on the host's thread
    std::atomic<std::uint64_t> restartDue_{0};  // the latest one whose back-off has passed
    NEHostThread thread_;
};

}  // namespace OpenVPN
