/*
 * Runs an HTTP or SOCKS5 proxy program as a child process on a free loopback port and ties its
 * life to a move-only object. start picks the port, makes a new temporary folder, builds the
 * command line (for tinyproxy a configuration file in that folder), forks and execs the program
 * with its standard streams on /dev/null, then polls until the port accepts a connection. The
 * destructor sends SIGTERM, reaps the child and deletes the folder; a moved-from object has pid -1
 * and signals nothing.
 */
#include "service/LoopbackProxy.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
const char* programPath(LoopbackProxy::Kind kind) {
    return kind == LoopbackProxy::Kind::tinyproxy ? "/usr/bin/tinyproxy" : "/usr/bin/microsocks";
}

// Binding to port 0 makes the kernel pick a free port, read back with getsockname; the socket is
// then closed so the program can listen there. 0 means no port could be had.
int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Retries with new random names until create_directory reports that it made a new folder, so an
// existing folder is never reused.
fs::path makeFolder() {
    std::random_device random;
    for (;;) {
        auto candidate = fs::temp_directory_path() / ("corvel-proxy-" + std::to_string(random()));
        if (fs::create_directory(candidate)) return candidate;
    }
}
}  // namespace

const char* LoopbackProxy::programName(Kind kind) { return kind == Kind::tinyproxy ? "tinyproxy" : "microsocks"; }

bool LoopbackProxy::isInstalled(Kind kind) { return access(programPath(kind), X_OK) == 0; }

LoopbackProxy::LoopbackProxy(pid_t pid, int port, fs::path folder, std::string outgoingAddress)
    : pid_(pid), port_(port), folder_(std::move(folder)), outgoingAddress_(std::move(outgoingAddress)) {}

LoopbackProxy::LoopbackProxy(LoopbackProxy&& other) noexcept
    : pid_(other.pid_), port_(other.port_), folder_(std::move(other.folder_)), outgoingAddress_(std::move(other.outgoingAddress_)) {
    other.pid_ = -1;
}

// Only a pid above 0 is signaled, so a moved-from object or one whose child was already reaped
// leaves processes alone; waitpid reaps the child.
LoopbackProxy::~LoopbackProxy() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

// Gives nullopt when the program is missing, no port is free, fork fails, the child exits before
// listening or five seconds pass.
std::optional<LoopbackProxy> LoopbackProxy::start(Kind kind, const std::string& user, const std::string& password,
                                                  const std::string& outgoingAddress) {
    if (!isInstalled(kind)) return std::nullopt;
    const int port = freePort();
    if (port <= 0) return std::nullopt;
    fs::path folder = makeFolder();

    std::vector<std::string> arguments{programPath(kind)};
    if (kind == Kind::tinyproxy) {
        const fs::path config = folder / "tinyproxy.conf";
        std::ofstream out(config);
        // tinyproxy takes all settings from this file: listen on loopback only, leave through
        // outgoingAddress, and with a user given, require a Basic login.
        out << "Port " << port << "\nListen 127.0.0.1\nBind " << outgoingAddress
            << "\nTimeout 30\nMaxClients 20\nLogLevel Critical\n";
        if (!user.empty()) out << "BasicAuth " << user << " " << password << "\n";
        out.close();
        arguments.insert(arguments.end(), {"-d", "-c", config.string()});
    } else {
        arguments.insert(arguments.end(), {"-i", "127.0.0.1", "-p", std::to_string(port), "-b", outgoingAddress});
        if (!user.empty()) arguments.insert(arguments.end(), {"-u", user, "-P", password});
    }

    const pid_t pid = fork();
    if (pid == 0) {
        // In the child: the standard streams go to /dev/null, and if execv fails, _exit(127) ends
        // the child without running the parent's atexit handlers or destructors.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        // argv points into the strings of arguments, which stay alive in the child until execv
        // replaces it.
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return std::nullopt;
    // Made before the wait so every early return below runs the destructor, which stops the child
    // and removes the folder.
    LoopbackProxy proxy(pid, port, std::move(folder), outgoingAddress);

    // Wait for the real event of the proxy listening, bounded in real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!accepts(port)) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            // This waitpid already reaped the child, so the destructor must neither signal nor
            // wait for it; the folder is still removed.
            proxy.pid_ = -1;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::yield();
    }
    return proxy;
}
