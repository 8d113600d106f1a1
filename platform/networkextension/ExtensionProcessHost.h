#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "networkextension/NEHostThread.h"
#include "networkextension/NETunnelProviderHost.h"

// Runs a tunnel extension as its own process: listens on a Unix socket in the
// app-group folder, spawns the executable (no shell) with the socket's path in
// CORVEL_TUNNEL_SOCKET, and follows what it reports until it exits. A process
// that has not called back callBackTimeout seconds (on the scheduler's clock)
// after its launch is ended. Always held by a std::shared_ptr.
class ExtensionProcessHost final : public NETunnelProviderHost,
                                   public std::enable_shared_from_this<ExtensionProcessHost> {
public:
    static constexpr double callBackTimeout = 10.0;

    explicit ExtensionProcessHost(std::filesystem::path executable);
    ~ExtensionProcessHost() override;

    // Where the executable of an app extension lies: $CORVEL_<NAME>, else next
    // to the running executable, else in the build's output folder.
    static std::filesystem::path locate(const std::string& executableName);

    void start(const NETunnelProviderProtocol& protocol, const PropertyDictionary& options, Events events) override;
    void stop() override;

private:
    void follow(int listener, std::string socketPath, std::string startLine, Events events);

    std::filesystem::path executable_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> callBackTimedOut_{false};
    std::atomic<pid_t> pid_{-1};
    NEHostThread thread_;
};
