// The VLESS engine on the road, in a lab's network namespaces (this process
// moves its main thread, and so the app's road and Kestrin, into the client
// one). Reports only:
// - the end of a connect swipe to the main screen showing the connection,
//   with the real engine and with the engine off (null-engine stands in for
//   v2ray: Kestrin, its check and its rules run as usual), in one run;
// - one TCP stream (a 64 MiB answer from one plain sender in the server
//   namespace, read and dropped) through the engine beside the same transfer
//   over the bare veth, and their ratio;
// - the peak memory of Kestrin and of v2ray with the tunnel up.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "../MainScreenStage.h"
#include "netns/NamespaceScope.h"
#include "support/ScratchFolder.h"
#include "netns/VLESSLab.h"

namespace {
constexpr int bulkPort = 8081;
constexpr std::size_t bulkBytes = 64u << 20;

// Answers every connection in the server namespace, on any of its addresses,
// with bulkBytes under a plain HTTP head, from memory: the host is never what
// limits a stream, so the two paths are told apart by their own rates.
class BulkHost {
public:
    // Listening before it returns: the socket is made inside the namespace
    // and keeps it, so connections are taken from any thread.
    explicit BulkHost(const std::string& netns) {
        std::thread([this, netns] {
            NamespaceScope inside(netns);
            listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        }).join();
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(bulkPort);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0) return;
        thread_ = std::thread([this] {
            const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(bulkBytes) + "\r\n\r\n";
            const std::vector<char> chunk(1 << 20, 'x');
            char request[4096];
            for (;;) {
                const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) return;
                if (::read(connection, request, sizeof request) > 0 && ::write(connection, head.data(), head.size()) > 0)
                    for (std::size_t sent = 0; sent < bulkBytes;) {
                        const ssize_t wrote = ::write(connection, chunk.data(), std::min(chunk.size(), bulkBytes - sent));
                        if (wrote <= 0) break;
                        sent += static_cast<std::size_t>(wrote);
                    }
                ::close(connection);
            }
        });
    }
    ~BulkHost() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }

private:
    std::thread thread_;
    int listener_ = -1;
};

// Peak memory (VmHWM) in MiB of the running process whose executable is named name, the largest
// where several are (Kestrin's engine watcher is a fork of Kestrin); 0 when none runs.
double peakMiB(const std::string& name) {
    double peak = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path() / "exe", error).filename() != name) continue;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) peak = std::max(peak, std::atof(line.c_str() + 6) / 1024.0);
    }
    return peak;
}

// Bytes of the body of one GET of address:port, read and dropped as they come
// (the caller's thread lies in the client namespace); 0 on failure. The read
// ends at the announced length: the engine closes a connection its server
// closed only after its idle time-out, which is no part of the transfer.
std::size_t download(const std::string& address, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    std::size_t body = 0;
    const std::string request = "GET / HTTP/1.0\r\nHost: " + address + "\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0 &&
        ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
        static char buffer[1 << 20];
        std::string head;
        std::optional<std::size_t> length;
        for (ssize_t count; (!length || body < *length) && (count = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) {
            if (length) {
                body += static_cast<std::size_t>(count);
                continue;
            }
            head.append(buffer, static_cast<std::size_t>(count));
            const auto end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            const auto field = head.find("Content-Length: ");
            if (field == std::string::npos || field > end) break;
            length = std::strtoull(head.c_str() + field + 16, nullptr, 10);
            body = head.size() - (end + 4);
        }
    }
    ::close(fd);
    return body;
}

struct Stage : MainScreenStage {
    const VLESSLab& lab;
    double bareBytesPerSecond = 0;

    explicit Stage(const VLESSLab& lab) : MainScreenStage("corvel-engine-bench", KESTRIN_PATH), lab(lab) {
        service->catalog().setVLESSServer(lab.profile());
        UserDefaultsHelper::shared().setServerId("2");
    }

    // Bytes per second of GETs of the bulk host at address.
    double stream(benchmark::State& state, const std::string& address) {
        double seconds = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const auto received = download(address, bulkPort);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (received < bulkBytes) {
                state.SkipWithError("the transfer failed");
                return 0;
            }
            seconds += took.count();
            state.SetIterationTime(took.count());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bulkBytes));
        return seconds > 0 ? static_cast<double>(state.iterations() * bulkBytes) / seconds : 0;
    }
};
std::unique_ptr<Stage> stage;
}  // namespace

static void BM_SwipeToConnectedVLESS(benchmark::State& state) {
    unsetenv("CORVEL_V2RAY");
    stage->connectAndStop(state, "2");
}
BENCHMARK(BM_SwipeToConnectedVLESS)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_SwipeToConnectedVLESSEngineOff(benchmark::State& state) {
    setenv("CORVEL_V2RAY", NULL_ENGINE_PATH, 1);
    stage->connectAndStop(state, "2");
    unsetenv("CORVEL_V2RAY");
}
BENCHMARK(BM_SwipeToConnectedVLESSEngineOff)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_StreamOverTheBareVeth(benchmark::State& state) {
    stage->bareBytesPerSecond = stage->stream(state, NetworkNamespaces::serverAddress);
}
BENCHMARK(BM_StreamOverTheBareVeth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_StreamThroughTheEngine(benchmark::State& state) {
    if (!stage->swipeToConnected()) return state.SkipWithError("no connection");
    const double rate = stage->stream(state, VLESSLab::insideAddress);
    state.counters["ratio_to_bare_veth"] = stage->bareBytesPerSecond > 0 ? rate / stage->bareBytesPerSecond : 0;
    state.counters["kestrin_peak_MiB"] = peakMiB("kestrin");
    state.counters["v2ray_peak_MiB"] = peakMiB("v2ray");
    stage->swipeToDisconnected();
}
BENCHMARK(BM_StreamThroughTheEngine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string why;
    auto namespaces = NetworkNamespaces::make(&why);
    const ScratchFolder folder("corvel-engine-bench-");
    auto lab = namespaces ? VLESSLab::make(*namespaces, folder.path() / "lab", &why) : nullptr;
    if (!lab) {
        std::cerr << "corvel_engine_bench: no lab: " << why << std::endl;
        return 1;
    }
    BulkHost bulk(namespaces->name(NetworkNamespaces::Side::server));
    {
        // From here on this thread, what it starts and the processes it spawns live in the client namespace.
        NamespaceScope client(lab->client());
        stage = std::make_unique<Stage>(*lab);
        benchmark::RunSpecifiedBenchmarks();
        stage.reset();
    }
    benchmark::Shutdown();
    return 0;
}
