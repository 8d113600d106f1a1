// The OpenVPN tunnel against a real server, in network namespaces this
// benchmark makes (it needs root). Reports only.
// - From the end of a connect swipe to the main screen showing the
//   connection, on the real tunnel (openvpn in the client namespace) beside
//   the simulated one (its connect delay zero): same screen, same stand-in,
//   same run.
// - One TCP stream through the tunnel beside the same transfer over the bare
//   veth, and the tunnel's share of the veth's rate.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "../MainScreenStage.h"
#include "netns/NamespaceScope.h"
#include "netns/OpenVPNLab.h"
#include "networkextension/NEProviderRegistry.h"
#include "openvpn/TunnelHost.h"
#include "openvpn/TunnelSimulation.h"
#include "openvpn/VPNManager.h"

namespace {
using Side = NetworkNamespaces::Side;
constexpr int sinkPort = 5201;
constexpr size_t streamBytes = 64u << 20;

// The system's OpenVPN host, started from a thread in the client namespace,
// so openvpn runs there while the app's own requests stay on loopback.
class ClientNamespaceHost final : public NETunnelProviderHost {
public:
    explicit ClientNamespaceHost(std::string netns) : netns_(std::move(netns)) {}
    std::optional<NEVPNError> preflight(const NETunnelProviderProtocol& protocol) override {
        return inner_->preflight(protocol);
    }
    void start(const NETunnelProviderProtocol& protocol, const PropertyDictionary& options, Events events) override {
        NamespaceScope inside(netns_);
        inner_->start(protocol, options, std::move(events));
    }
    void stop() override { inner_->stop(); }
    pid_t openVPN() const { return inner_->openVPNProcess(); }

private:
    std::string netns_;
    std::shared_ptr<OpenVPN::TunnelHost> inner_ = std::make_shared<OpenVPN::TunnelHost>();
};

// Takes streams in the server namespace on every address, reads each to its
// end and answers one byte.
class Sink {
public:
    // Listening before it returns: the socket is made inside the namespace
    // and keeps it, so the streams are taken from any thread.
    explicit Sink(const std::string& netns) {
        std::thread([this, netns] {
            NamespaceScope inside(netns);
            listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        }).join();
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(sinkPort);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0) return;
        thread_ = std::thread([this] {
            std::vector<char> buffer(1 << 16);
            for (;;) {
                const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) return;
                while (::read(connection, buffer.data(), buffer.size()) > 0) {
                }
                [[maybe_unused]] auto sent = ::write(connection, "k", 1);
                ::close(connection);
            }
        });
    }
    ~Sink() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }

private:
    std::thread thread_;
    int listener_ = -1;
};

// Seconds to send streamBytes to address and hear they all arrived; negative on failure.
double stream(const std::string& netns, const std::string& to) {
    double seconds = -1;
    std::thread([&] {
        NamespaceScope inside(netns);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(sinkPort);
        ::inet_pton(AF_INET, to.c_str(), &address.sin_addr);
        const std::vector<char> chunk(1 << 16, 'x');
        const auto start = std::chrono::steady_clock::now();
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            size_t sent = 0;
            while (sent < streamBytes) {
                const ssize_t wrote = ::write(fd, chunk.data(), std::min(chunk.size(), streamBytes - sent));
                if (wrote <= 0) break;
                sent += static_cast<size_t>(wrote);
            }
            ::shutdown(fd, SHUT_WR);
            char done = 0;
            if (sent == streamBytes && ::read(fd, &done, 1) == 1)
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        ::close(fd);
    }).join();
    return seconds;
}

struct Stage : MainScreenStage {
    std::unique_ptr<OpenVPNLab> lab;
    std::shared_ptr<ClientNamespaceHost> realHost;
    std::string problem;

    Stage() : MainScreenStage("corvel-tunnel-bench", KESTRIN_PATH) {
        lab = OpenVPNLab::make(root / "lab", TUNNEL_LAB_PATH, &problem);
        if (lab) service->catalog().setOpenVPNServer(lab->profile());
        UserDefaultsHelper::shared().setServerId("1");
    }

    // Which host runs the OpenVPN tunnel from now on.
    void runTunnel(bool real) {
        realHost.reset();
        NEProviderRegistry::shared().registerProvider(
            OpenVPN::VPNManager::tunnelBundleIdentifier, [this, real]() -> std::shared_ptr<NETunnelProviderHost> {
                if (!real) return std::make_shared<OpenVPN::TunnelSimulation>();
                realHost = std::make_shared<ClientNamespaceHost>(lab->client());
                return realHost;
            });
    }
    bool openVPNGone() const { return !realHost || realHost->openVPN() < 0; }

    void timeSwipes(benchmark::State& state, bool real) {
        if (!lab) return state.SkipWithError(("no namespaces: " + problem).c_str());
        runTunnel(real);
        connectAndStop(state, "1", [this] { return openVPNGone(); });
    }
};
Stage& stage() {
    static Stage instance;
    return instance;
}

double vethSeconds = 0;

void reportStream(benchmark::State& state, const std::string& address) {
    Sink sink(stage().lab->namespaces().name(Side::server));
    double total = 0;
    for (auto _ : state) {
        const double seconds = stream(stage().lab->client(), address);
        if (seconds <= 0) {
            state.SkipWithError("the stream did not arrive");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * streamBytes));
    if (address == NetworkNamespaces::serverAddress) {
        vethSeconds = total / static_cast<double>(state.iterations());
    } else if (vethSeconds > 0) {
        state.counters["share_of_veth_rate"] = vethSeconds / (total / static_cast<double>(state.iterations()));
    }
}
}  // namespace

static void BM_SwipeToConnectedOpenVPNSimulated(benchmark::State& state) { stage().timeSwipes(state, false); }
BENCHMARK(BM_SwipeToConnectedOpenVPNSimulated)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_SwipeToConnectedOpenVPNReal(benchmark::State& state) { stage().timeSwipes(state, true); }
BENCHMARK(BM_SwipeToConnectedOpenVPNReal)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_TCPStreamOverTheBareVeth(benchmark::State& state) {
    if (!stage().lab) return state.SkipWithError(("no namespaces: " + stage().problem).c_str());
    reportStream(state, NetworkNamespaces::serverAddress);
}
BENCHMARK(BM_TCPStreamOverTheBareVeth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_TCPStreamThroughTheTunnel(benchmark::State& state) {
    auto& tunnel = stage();
    if (!tunnel.lab) return state.SkipWithError(("no namespaces: " + tunnel.problem).c_str());
    // The tunnel up through the screen, as a user would have it.
    tunnel.runTunnel(true);
    if (!tunnel.swipeToConnected()) return state.SkipWithError("no connection");
    reportStream(state, OpenVPNLab::insideAddress);
    tunnel.swipeToDisconnected([&] { return tunnel.openVPNGone(); });
}
BENCHMARK(BM_TCPStreamThroughTheTunnel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
