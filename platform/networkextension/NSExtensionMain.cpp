/*
 * Runs inside the extension process. It connects back to the socket named in the environment,
 * reads line commands on a reader thread, and runs the provider on the main loop until end() stops
 * the LiveScheduler. Every provider call and callback is posted to the main queue, so provider_,
 * stopping_ and ended_ are touched only there. The reader and the signal handler share only
 * finished_ and the signal pipe. A start line carries JSON with the protocol and options; stop,
 * SIGTERM or SIGINT asks the provider to stop, and the process answers with connected or with
 * fatal and a reason.
 */
#include "networkextension/NSExtensionMain.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "foundation/DispatchQueue.h"
#include "foundation/LiveScheduler.h"
#include "networkextension/NEProviderChannel.h"
#include "foundation/JSONReading.h"

namespace {
// Self-pipe: the signal handler writes one byte to wake the reader's poll; it is nonblocking so
// neither the handler nor the drain loop can block.
int signalPipe[2] = {-1, -1};

void onTerminate(int) {
    char byte = 1;
    // Only write() is called, which is allowed in a signal handler; a failure is ignored because a
    // full pipe already holds a pending wake-up.
    [[maybe_unused]] auto ignored = ::write(signalPipe[1], &byte, 1);
}

// Drives one provider: socket lines in, provider calls on the main loop, answers out.
class ExtensionRuntime {
public:
    ExtensionRuntime(int fd, std::shared_ptr<LiveScheduler> scheduler, const NEPrincipalClassFactory& factory)
        : channel_(fd), scheduler_(std::move(scheduler)), factory_(factory) {}

    void readLoop() {
        for (;;) {
            // Waits without timeout on the socket and the signal pipe together.
            pollfd fds[2] = {{channel_.fd(), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
            // EINTR from a signal just loops; any other poll failure ends reading.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            // finished_ is set once the main loop has ended, and its wake-up byte makes poll
            // return here.
            if (finished_) return;
            if (fds[1].revents & POLLIN) {
                char drain[16];
                // Drains every pending byte, so signals that arrived together cause one stop
                // request.
                while (::read(signalPipe[0], drain, sizeof(drain)) > 0) {
                }
                if (finished_) return;
                DispatchQueue::main().async([this] { stop(NEProviderStopReason::userInitiated); });
                continue;
            }
            // POLLHUP and POLLERR also go on to fill, so a closed socket is seen as the system
            // going away.
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (!channel_.fill()) {
                // The system went away: nobody is left to serve.
                DispatchQueue::main().async([this] { stop(NEProviderStopReason::none); });
                return;
            }
            while (auto line = channel_.nextLine()) {
                // rfind at position 0 tests the prefix; the payload is what follows the six
                // characters of "start ".
                if (line->rfind("start ", 0) == 0) {
                    std::string payload = line->substr(6);
                    DispatchQueue::main().async([this, payload] { start(payload); });
                } else if (*line == "stop") {
                    DispatchQueue::main().async([this] { stop(NEProviderStopReason::userInitiated); });
                }
            }
        }
    }

    // Wakes poll through the signal pipe, so the reader thread sees finished_, returns and can be
    // joined.
    void finishReading() {
        finished_ = true;
        onTerminate(0);
    }
    int exitCode() const { return exitCode_; }

private:
    void start(const std::string& payload) {
        // A second start, or one after the end, is ignored.
        if (provider_ || ended_) return;
        auto json = JSONReading::parse(payload);
        NETunnelProviderProtocol protocol;
        PropertyDictionary options;
        // Malformed JSON or fields fall back to an empty protocol and options rather than refusing
        // the start.
        if (json.is_object()) {
            if (json.contains("protocol"))
                protocol = NETunnelProviderProtocol::fromJSON(json["protocol"]).value_or(NETunnelProviderProtocol{});
            if (json.contains("options"))
                if (auto value = PropertyValue::fromJSON(json["options"]))
                    options = value->asDictionary().value_or(options);
        }
        provider_ = factory_();
        // A factory that returns nothing ends the process with a fatal line and exit code 1.
        if (!provider_) {
            end(NEVPNError{NEVPNError::Code::providerFailed, "No principal class."});
            return;
        }
        // attach's callback reports the provider giving up on its own; it is posted to the main
        // queue before any state is touched.
        provider_->attach(protocol, [this](std::optional<NEVPNError> error) {
            DispatchQueue::main().async([this, error] { cancelled(error); });
        });
        provider_->startTunnel(options, [this](std::optional<NEVPNError> error) {
            DispatchQueue::main().async([this, error] {
                // A completion after the end sends nothing; an error goes through cancelled, so
                // the provider is still told to stop.
                if (ended_) return;
                if (error) {
                    cancelled(error);
                } else {
                    send("connected");
                }
            });
        });
    }

    void stop(NEProviderStopReason reason) {
        // Repeated stops, from the socket and from signals alike, are dropped once stopping.
        if (ended_ || stopping_) return;
        stopping_ = true;
        if (!provider_) {
            end(std::nullopt);
            return;
        }
        // end runs only once the provider reports that it has stopped.
        provider_->stopTunnel(reason, [this] { DispatchQueue::main().async([this] { end(std::nullopt); }); });
    }

    // The provider gave up: stop it, then leave with its reason.
    void cancelled(std::optional<NEVPNError> error) {
        if (ended_) return;
        // Already stopping, or no provider: leave at once, and end sends the error as a fatal
        // line.
        if (stopping_ || !provider_) {
            end(error);
            return;
        }
        stopping_ = true;
        provider_->stopTunnel(NEProviderStopReason::providerFailed,
                              [this, error] { DispatchQueue::main().async([this, error] { end(error); }); });
    }

    void end(std::optional<NEVPNError> error) {
        if (ended_) return;
        ended_ = true;
        if (error) {
            send("fatal " + error->localizedDescription);
            exitCode_ = 1;
        }
        // Stopping the scheduler lets scheduler->run() in NSExtensionMain return.
        scheduler_->stop();
    }

    void send(const std::string& line) {
        // The mutex keeps lines whole, and newlines inside the message become spaces so one
        // message stays one line.
        std::lock_guard lock(sendMutex_);
        std::string single = line;
        for (auto& c : single)
            if (c == '\n' || c == '\r') c = ' ';
        channel_.sendLine(single);
    }

    NEProviderChannel channel_;
    std::shared_ptr<LiveScheduler> scheduler_;
    NEPrincipalClassFactory factory_;
    std::shared_ptr<NEPacketTunnelProvider> provider_;
    std::mutex sendMutex_;
    std::atomic<bool> finished_{false};
    bool stopping_ = false;
    bool ended_ = false;
    int exitCode_ = 0;
};
}  // namespace

int NSExtensionMain(int, char**, const NEPrincipalClassFactory& principalClass) {
    const char* path = std::getenv("CORVEL_TUNNEL_SOCKET");
    // Exit code 2 marks a launch without a usable socket or signal pipe.
    if (!path || !*path) return 2;
    auto fd = NEProviderChannel::connectTo(path);
    if (!fd) return 2;

    // O_CLOEXEC keeps the pipe out of child processes.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 2;
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // With SIGPIPE ignored, writing to a closed socket returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    auto scheduler = std::make_shared<LiveScheduler>();
    // The live scheduler is installed for the run, and the previous one is restored afterwards.
    auto previous = Scheduler::install(scheduler);
    int exitCode = 0;
    {
        ExtensionRuntime runtime(*fd, scheduler, principalClass);
        std::thread reader([&runtime] { runtime.readLoop(); });
        scheduler->run();
        // After run() returns, the reader is woken and joined before the runtime it refers to is
        // destroyed.
        runtime.finishReading();
        reader.join();
        exitCode = runtime.exitCode();
    }
    Scheduler::install(previous);
    return exitCode;
}
