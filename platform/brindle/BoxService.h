#pragma once

#include <atomic>
#include <string>

// Stand-in for the proxy engine's service: it takes a checked configuration
// and holds the tunnel up while running, moving no traffic.
class BoxService {
public:
    explicit BoxService(std::string configuration);
    void start();
    void close();
    bool isRunning() const { return running_; }
    const std::string& configuration() const { return configuration_; }

private:
    std::string configuration_;
    std::atomic<bool> running_{false};
};
