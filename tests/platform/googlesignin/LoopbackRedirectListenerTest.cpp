// The redirect listener from outside, through real sockets on the loopback
// interface: what it answers, and that no local program can hold it up or
// make it read or keep more than a request head.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "googlesignin/LoopbackRedirectListener.h"
#include "support/HungUp.h"
#include "support/TestEnvironment.h"

namespace {
using Listener = LoopbackRedirectListener;

// Real time allowed for what must happen at once; waits end on the event.
constexpr int promptly = 5000;  // milliseconds

// The listener's promised limits, written out here so a changed constant in
// its header shows as a failure rather than moving the test along with it.
constexpr std::size_t connectionCap = 32;
constexpr std::size_t headLimit = 8 * 1024;
constexpr double headSeconds = 10;

// A client connection, closed when it goes.
class Client {
public:
    explicit Client(int port, const char* host = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, host, &address.sin_addr);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    int error() const { return error_; }

    bool send(const std::string& bytes) {
        return connected() && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything the listener sends until it hangs up; "" when it does not
    // within the wait.
    std::string reply() {
        std::string received;
        char buffer[4096];
        while (waitReadable(promptly)) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return received;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return "";
    }
    // The status of the reply to request.
    int statusFor(const std::string& request) {
        if (!send(request)) return -1;
        const std::string text = reply();
        return text.starts_with("HTTP/1.1 ") ? std::stoi(text.substr(9, 3)) : -1;
    }
    // True when the listener has hung up, waiting up to milliseconds for it.
    bool hungUp(int milliseconds) { return ::hungUp(fd_, milliseconds); }
    // Writes up to limit bytes of body; the bytes written before the listener was gone.
    std::size_t sendBody(std::size_t limit) {
        const std::string chunk(64 * 1024, 'x');
        std::size_t written = 0;
        while (written < limit) {
            pollfd writable{fd_, POLLOUT, 0};
            if (::poll(&writable, 1, promptly) != 1) break;
            const ssize_t n = ::send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EAGAIN) continue;
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        return written;
    }

private:
    bool waitReadable(int milliseconds) {
        pollfd readable{fd_, POLLIN, 0};
        return ::poll(&readable, 1, milliseconds) == 1;
    }

    int fd_ = -1;
    int error_ = 0;
};

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

class LoopbackRedirectListenerTest : public CorvelTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener.start());
        const std::string uri = listener.redirectURI();
        const std::string prefix = "http://127.0.0.1:";
        ASSERT_TRUE(uri.starts_with(prefix)) << uri;
        port = std::stoi(uri.substr(prefix.size()));
    }

    const std::string redirect = get("/callback?state=s-42&code=4%2F0Ab&scope=email");
    std::vector<net::FormParameters> handed;
    Listener listener{"/callback", "s-42", [this](const net::FormParameters& query) { handed.push_back(query); }};
    int port = 0;
};
}  // namespace

TEST_F(LoopbackRedirectListenerTest, HandsOverTheFirstRedirectAndTurnsAwayEverythingElse) {
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const Case strays[] = {
        {"another path", get("/other?state=s-42&code=x"), 404},
        {"a longer path", get("/callbackx?state=s-42&code=x"), 404},
        {"another state", get("/callback?state=s-41&code=x"), 400},
        {"no state", get("/callback?code=x"), 400},
        {"another method", "POST /callback?state=s-42&code=x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405},
        {"not HTTP", "hello\r\n\r\n", 400},
    };
    for (const auto& stray : strays) {
        Client client(port);
        EXPECT_EQ(client.statusFor(stray.request), stray.status) << stray.name;
    }
    env.runUntilIdle();
    EXPECT_TRUE(handed.empty());

    Client browser(port);
    EXPECT_EQ(browser.statusFor(redirect), 200);
    Client again(port);
    EXPECT_EQ(again.statusFor(redirect), 410) << "one redirect only";
    env.runUntilIdle();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], (net::FormParameters{{"state", "s-42"}, {"code", "4/0Ab"}, {"scope", "email"}}));
}

TEST_F(LoopbackRedirectListenerTest, ListensOnTheLoopbackAddressOnly) {
    Client other(port, "127.0.0.2");  // another address of this machine
    EXPECT_FALSE(other.connected());
    EXPECT_EQ(other.error(), ECONNREFUSED);
    Client loopback(port);
    EXPECT_TRUE(loopback.connected());
}

TEST_F(LoopbackRedirectListenerTest, IdleAndSlowConnectionsDoNotHoldUpTheRedirect) {
    std::vector<std::unique_ptr<Client>> waiting;
    for (std::size_t i = 0; i + 1 < connectionCap; ++i) {
        waiting.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(waiting.back()->connected());
        // Every other one sends half a request and stops.
        if (i % 2) {
            ASSERT_TRUE(waiting.back()->send("GET /callback?state=s-42&co"));
        }
    }
    Client browser(port);
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(browser.statusFor(redirect), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(promptly));
    env.runUntilIdle();
    EXPECT_EQ(handed.size(), 1u);
}

TEST_F(LoopbackRedirectListenerTest, AConnectionWithoutAWholeHeadInTimeIsClosed) {
    // A whole round trip on another connection shows that the listener has
    // taken all that came before it.
    auto roundTrip = [&] {
        Client stray(port);
        ASSERT_EQ(stray.statusFor(get("/")), 404);
    };
    Client idle(port);
    Client slow(port);
    ASSERT_TRUE(slow.send("GET /callback?sta"));
    roundTrip();
    env.advance(headSeconds - 0.5);
    roundTrip();
    EXPECT_FALSE(idle.hungUp(0));
    EXPECT_FALSE(slow.hungUp(0));

    env.advance(0.5);
    EXPECT_TRUE(idle.hungUp(promptly));
    EXPECT_TRUE(slow.hungUp(promptly));
    // The listener goes on.
    Client browser(port);
    EXPECT_EQ(browser.statusFor(redirect), 200);
}

TEST_F(LoopbackRedirectListenerTest, ReadsARequestHeadOfAtMost8KiBAndNoBody) {
    // A whole head of exactly the limit is read and answered.
    const std::string padStart = "GET / HTTP/1.1\r\nX-Pad: ";
    const std::string padded = padStart + std::string(headLimit - padStart.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(padded.size(), headLimit);
    Client full(port);
    EXPECT_EQ(full.statusFor(padded), 404);

    // A head that does not end within the limit.
    const std::string start = "GET /callback?state=s-42&code=";
    Client endless(port);
    ASSERT_TRUE(endless.send(start + std::string(headLimit - start.size(), 'a')));
    EXPECT_EQ(endless.reply().substr(0, 12), "HTTP/1.1 431");

    // A gigabyte announced: answered on the head, the body never read.
    Client upload(port);
    ASSERT_EQ(upload.statusFor("POST /callback?state=s-42&code=x HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n"), 405);
    EXPECT_LT(upload.sendBody(64u << 20), 64u << 20) << "the listener took a body";

    Client browser(port);
    EXPECT_EQ(browser.statusFor(redirect), 200);
    env.runUntilIdle();
    EXPECT_EQ(handed.size(), 1u);
}

TEST_F(LoopbackRedirectListenerTest, TheOldestConnectionsMakeRoomPastTheCap) {
    constexpr std::size_t extra = 8;
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < connectionCap + extra; ++i) {
        clients.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(clients.back()->connected());
    }
    for (std::size_t i = 0; i < extra; ++i) EXPECT_TRUE(clients[i]->hungUp(promptly)) << i;

    // The browser comes last and is served; one more made room for it.
    Client browser(port);
    EXPECT_EQ(browser.statusFor(redirect), 200);
    EXPECT_TRUE(clients[extra]->hungUp(promptly));
    for (std::size_t i = extra + 1; i < clients.size(); ++i) EXPECT_FALSE(clients[i]->hungUp(0)) << i;
}
