#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

// A real proxy for tests, started on a free 127.0.0.1 port with its own
// temporary configuration and stopped with the object: tinyproxy (an HTTP
// proxy that tunnels with CONNECT, Basic login) or microsocks (SOCKS5 with a
// login). Its outgoing connections leave from outgoingAddress (another
// loopback address), so the service can tell proxied requests from direct ones.
class LoopbackProxy {
public:
    enum class Kind { tinyproxy, microsocks };

    // None when the program is not installed or does not start listening.
    static std::optional<LoopbackProxy> start(Kind kind, const std::string& user, const std::string& password,
                                              const std::string& outgoingAddress);
    static bool isInstalled(Kind kind);
    static const char* programName(Kind kind);

    LoopbackProxy(LoopbackProxy&& other) noexcept;
    LoopbackProxy& operator=(LoopbackProxy&&) = delete;
    ~LoopbackProxy();

    int port() const { return port_; }
    const std::string& outgoingAddress() const { return outgoingAddress_; }

private:
    LoopbackProxy(pid_t pid, int port, std::filesystem::path folder, std::string outgoingAddress);
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path folder_;
    std::string outgoingAddress_;
};
