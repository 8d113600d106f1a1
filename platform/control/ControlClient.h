#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "control/ControlTarget.h"

// Talks to a running app's control socket: one request, one reply, in order.
// Used by tests, the end-to-end driver, the demo and corvel-ctl. Blocking;
// each call waits for its reply up to a real-time limit.
class ControlClient {
public:
    explicit ControlClient(std::filesystem::path socketPath);
    ControlClient();  // the default socket of the current data root
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // Connects, and checks that the server runs as our own user.
    bool connect();
    bool isConnected() const { return fd_ >= 0; }
    void close();

    // Sends one request and returns the reply; none when the app cannot be
    // reached or does not answer within timeoutSeconds.
    std::optional<nlohmann::json> request(const nlohmann::json& request, double timeoutSeconds = 10);
    // The same for a raw line (which must not contain a newline).
    std::optional<nlohmann::json> requestLine(const std::string& line, double timeoutSeconds = 10);

    // Shorthands: true when the reply says ok; lastError() tells why not.
    bool tap(const std::string& identifier);
    bool type(const std::string& identifier, const std::string& text);
    std::optional<std::string> dump();
    bool tapTab(std::size_t index);
    // A finger drag starting on the view with this identifier, moving by (dx, dy) points.
    bool drag(const std::string& identifier, double dx, double dy, double durationSeconds = 0.3);
    bool scroll(const std::string& identifier, double dx, double dy);
    bool selectRow(const std::string& identifier, int row, int section = 0);
    bool snapshot(const std::filesystem::path& file);
    bool push(const nlohmann::json& payload);
    bool remote(const std::map<std::string, std::string>& values);
    bool waitFor(const std::string& text, double timeoutSeconds = 10);
    bool quit();
    // The frames the app's window has drawn and presented; none without a window or an answer.
    std::optional<ControlFrames> frames();
    // The app's named moments, in seconds on the steady clock; none when unreachable.
    std::optional<std::map<std::string, double>> signposts();
    const std::string& lastError() const { return lastError_; }

private:
    bool succeeded(const std::optional<nlohmann::json>& reply);
    std::optional<std::string> readLine(double timeoutSeconds);

    std::filesystem::path socketPath_;
    int fd_ = -1;
    std::string buffer_;
    std::string lastError_;
};
