#pragma once

#include <optional>
#include <string>

// One line-based link between the system and a tunnel extension process over
// a connected Unix socket. The system sends "start <json>" and "stop"; the
// extension answers "connected" and, when it gives up, "fatal <text>".
class NEProviderChannel {
public:
    explicit NEProviderChannel(int fd) : fd_(fd) {}
    ~NEProviderChannel();
    NEProviderChannel(const NEProviderChannel&) = delete;
    NEProviderChannel& operator=(const NEProviderChannel&) = delete;

    // Connects to the system's socket at path; none when that fails.
    static std::optional<int> connectTo(const std::string& path);

    bool sendLine(const std::string& line);
    // Reads what is available without blocking past the data already there;
    // returns the next complete line, or none when no full line is buffered.
    std::optional<std::string> nextLine();
    // Reads once from the socket (the caller polled it). False at end of stream or error.
    bool fill();
    int fd() const { return fd_; }

private:
    int fd_;
    std::string buffer_;
};
