#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "brindle/EngineProcess.h"
#include "brindle/RedirectRules.h"

// The proxy engine's service: runs the engine (v2ray, held by a watcher of
// Kestrin's, EngineProcess) on the profile's configuration and hands the
// device's traffic to it. start() returns at once; the work runs on a thread
// of its own, which lives as long as the engine. In order: the capability
// check, the profile read, the rules and the engine a crashed run left
// removed (EngineRecord), the server's address looked up, the engine's
// configuration (0600, in the shared directory, its name removed once
// opened), the engine until it listens, the redirect, then a query through
// the redirect and the server (EngineProbe); only then is the tunnel started.
// A start that fails takes its engine and its rules with it.
class BoxService {
public:
    // Real time bounds on the engine's start and on the query through the
    // server: they wait on another process and the network.
    static constexpr std::chrono::seconds listenTimeout{10};
    static constexpr std::chrono::seconds probeTimeout{10};
    // How long a failed query waits for the engine's word on it.
    static constexpr std::chrono::seconds verdictTimeout{2};

    struct Options {
        bool killSwitch = false;
    };
    // Called on the service's thread.
    struct Events {
        std::function<void(const std::string&)> log;
        // Once: none when the tunnel is up, else why it could not start.
        std::function<void(std::optional<std::string>)> started;
        // After a start that succeeded, when the engine ends by itself.
        std::function<void(const std::string&)> ended;
    };

    BoxService(std::string configuration, Options options);
    ~BoxService();
    BoxService(const BoxService&) = delete;
    BoxService& operator=(const BoxService&) = delete;

    void start(Events events);
    // Stops the engine and removes the rules; no event comes after it returns.
    void close();
    bool isRunning() const { return running_; }
    const std::string& configuration() const { return configuration_; }

    // Where the engine's configuration is written; it has no name there once the engine may read it.
    static std::filesystem::path engineConfigurationFile();

private:
    void run(Events events);
    // Why the tunnel cannot start, or none once it is up.
    std::optional<std::string> bringUp(const Events& events);
    // Ends the engine and drops its record; how it ended.
    std::optional<int> endEngine();
    void log(const Events& events, const std::string& line);
    // How the engine ended, with the last line it wrote.
    std::string endedText(std::optional<int> status) const;

    std::string configuration_;
    Options options_;
    std::thread thread_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> running_{false};
    std::string lastLine_;
    EngineProcess engine_;
    RedirectRules rules_;
};
