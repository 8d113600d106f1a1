/*
 * Client half of a line-based JSON protocol over a Unix socket: each request is one JSON object on
 * one line, and its reply is the next line read back. requestLine connects lazily and reopens a
 * connection the peer has hung up. readLine keeps any bytes past the newline in buffer_, and close
 * clears that buffer along with the socket. The named shorthands each build one command and pass
 * the reply through succeeded, which stores the app's error text in lastError_.
 */
#include "control/ControlClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "control/ControlServer.h"
#include "control/UnixSocket.h"
#include "foundation/JSONReading.h"

ControlClient::ControlClient(std::filesystem::path socketPath) : socketPath_(std::move(socketPath)) {}

ControlClient::ControlClient() : ControlClient(ControlServer::defaultSocketPath()) {}

ControlClient::~ControlClient() { close(); }

bool ControlClient::connect() {
    // Any earlier connection and its unread bytes are dropped first, so a reconnect starts with an
    // empty buffer.
    close();
    int fd = UnixSocket::connectTo(socketPath_);
    if (fd < 0) {
        lastError_ = "cannot connect to " + socketPath_.string();
        return false;
    }
    // A socket served by a process of another effective user is closed at once, before anything is
    // sent on it.
    if (UnixSocket::peerUid(fd) != ::geteuid()) {
        ::close(fd);
        lastError_ = socketPath_.string() + " is served by another user";
        return false;
    }
    fd_ = fd;
    return true;
}

void ControlClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
}

std::optional<nlohmann::json> ControlClient::request(const nlohmann::json& request, double timeoutSeconds) {
    // A compact dump. Invalid UTF-8 inside strings is replaced rather than raising an exception,
    // so every request can be sent.
    return requestLine(request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), timeoutSeconds);
}

std::optional<nlohmann::json> ControlClient::requestLine(const std::string& line, double timeoutSeconds) {
    // The app closes connections that stayed idle; such a one is opened again.
    if (fd_ >= 0) {
        // A zero-timeout poll. POLLRDHUP reports the peer's half-close without reading any data,
        // so a connection the app closed is reopened before sending rather than failing this
        // request.
        pollfd pfd{fd_, POLLRDHUP, 0};
        if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR))) close();
    }
    // Connects on first use or after a close; connect has already set lastError_ when it fails.
    if (fd_ < 0 && !connect()) return std::nullopt;
    if (!UnixSocket::sendLine(fd_, line)) {
        lastError_ = "the app closed the connection";
        close();
        return std::nullopt;
    }
    auto replyLine = readLine(timeoutSeconds);
    if (!replyLine) {
        close();  // a late reply must not be taken for the next request's
        return std::nullopt;
    }
    auto reply = JSONReading::parse(*replyLine);
    // The whole reply line was consumed, so the connection is still in step and is kept.
    if (reply.is_discarded()) {
        lastError_ = "the reply is not JSON";
        return std::nullopt;
    }
    return reply;
}

std::optional<std::string> ControlClient::readLine(double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    // The app answers every request within its own limits; a day is past all of them
    // and keeps the deadline within the clock's range.
    timeoutSeconds = timeoutSeconds > 0 ? std::min(timeoutSeconds, 86400.0) : 0;
    // Example: a timeout of 10 gives a deadline 10 s from now. A timeout of 0 or below gives a
    // deadline of now, so only a reply already in buffer_ is returned.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        // A buffered line is answered first; the bytes after the newline stay in buffer_ for the
        // next call.
        if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        // Truncated to whole milliseconds, so less than 1 ms left ends the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            lastError_ = "no reply in time";
            return std::nullopt;
        }
        pollfd pfd{fd_, POLLIN, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        // Any poll result without data loops back to recheck the buffer and the deadline.
        if (ready <= 0) continue;
        char chunk[4096];
        ssize_t received = ::recv(fd_, chunk, sizeof chunk, 0);
        if (received < 0 && errno == EINTR) continue;
        // recv returns 0 once the app has closed its end. requestLine then closes this side as
        // well.
        if (received <= 0) {
            lastError_ = "the app closed the connection";
            return std::nullopt;
        }
        buffer_.append(chunk, static_cast<size_t>(received));
    }
}

bool ControlClient::succeeded(const std::optional<nlohmann::json>& reply) {
    if (!reply) return false;
    // A reply counts as success only with "ok" true. Otherwise its "error" text, or a fixed
    // default, becomes lastError_.
    if (reply->value("ok", false)) return true;
    lastError_ = reply->value("error", std::string("the app refused"));
    return false;
}

bool ControlClient::tap(const std::string& identifier) { return succeeded(request({{"cmd", "tap"}, {"id", identifier}})); }

bool ControlClient::type(const std::string& identifier, const std::string& text) {
    return succeeded(request({{"cmd", "type"}, {"id", identifier}, {"text", text}}));
}

std::optional<std::string> ControlClient::dump() {
    auto reply = request({{"cmd", "dump"}});
    if (!succeeded(reply)) return std::nullopt;
    auto text = reply->find("text");
    if (text == reply->end() || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

bool ControlClient::tapTab(std::size_t index) { return succeeded(request({{"cmd", "tab"}, {"index", index}})); }

bool ControlClient::drag(const std::string& identifier, double dx, double dy, double durationSeconds) {
    // The reply wait is the drag's own duration plus 10 seconds, because the dispatcher answers a
    // drag only when the target reports it done.
    return succeeded(request({{"cmd", "drag"}, {"from", identifier}, {"by", {dx, dy}}, {"duration", durationSeconds}},
                             durationSeconds + 10));
}

bool ControlClient::scroll(const std::string& identifier, double dx, double dy) {
    // Scroll and select also wait up to 60 s, because the dispatcher answers them only from the
    // target's done callback.
    return succeeded(request({{"cmd", "scroll"}, {"id", identifier}, {"by", {dx, dy}}}, 60));
}

bool ControlClient::selectRow(const std::string& identifier, int row, int section) {
    return succeeded(request({{"cmd", "select"}, {"id", identifier}, {"row", row}, {"section", section}}, 60));
}

bool ControlClient::snapshot(const std::filesystem::path& file) {
    return succeeded(request({{"cmd", "snapshot"}, {"path", file.string()}}));
}

bool ControlClient::push(const nlohmann::json& payload) { return succeeded(request({{"cmd", "push"}, {"payload", payload}})); }

bool ControlClient::remote(const std::map<std::string, std::string>& values) {
    return succeeded(request({{"cmd", "remote"}, {"values", values}}));
}

bool ControlClient::waitFor(const std::string& text, double timeoutSeconds) {
    // The app measures the wait; allow a little more for the answer to travel.
    return succeeded(request({{"cmd", "wait"}, {"for", text}, {"timeout", timeoutSeconds}}, timeoutSeconds + 5));
}

bool ControlClient::quit() { return succeeded(request({{"cmd", "quit"}})); }

std::optional<ControlFrames> ControlClient::frames() {
    auto reply = request({{"cmd", "frames"}});
    // Both counters must be unsigned integers. The two timings fall back to 0 when they are
    // absent.
    if (!succeeded(reply) || !(*reply)["frames"].is_number_unsigned() || !(*reply)["drawn"].is_number_unsigned()) return std::nullopt;
    return ControlFrames{(*reply)["drawn"].get<std::uint64_t>(), (*reply)["frames"].get<std::uint64_t>(),
                         reply->value("frameSeconds", 0.0), reply->value("inputSeconds", 0.0)};
}

std::optional<std::map<std::string, double>> ControlClient::signposts() {
    auto reply = request({{"cmd", "signposts"}});
    if (!succeeded(reply)) return std::nullopt;
    std::map<std::string, double> marks;
    const auto found = reply->find("marks");
    // A success without a marks object gives an empty map rather than none.
    if (found == reply->end() || !found->is_object()) return marks;
    for (const auto& [name, seconds] : found->items())
        if (seconds.is_number()) marks[name] = seconds.get<double>();
    return marks;
}
