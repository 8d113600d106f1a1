#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/FileDescriptor.h"
#include "networkextension/NETunnelProviderHost.h"

namespace OpenVPN {

// A test's stand-in for the OpenVPN tunnel, where the test must steer the
// clock: it reads the provider configuration, writes its debug log in the app
// group's container, records where, and reports connected after connectDelay
// seconds on the scheduler's clock. It moves no traffic, so the app never
// runs it; a test registers it (Registration) over the package's real host.
// A configuration that does not parse fails it.
class TunnelSimulation final : public NETunnelProviderHost, public std::enable_shared_from_this<TunnelSimulation> {
public:
    // The simulation runs the OpenVPN tunnel while this lives.
    class Registration {
    public:
        Registration();
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
    };

    static void setConnectDelay(double seconds);
    static double connectDelay();

    void start(const NETunnelProviderProtocol& protocol, const PropertyDictionary& options, Events events) override;
    void stop() override;

private:
    void log(const std::string& line);

    std::mutex mutex_;
    Events events_;
    FileDescriptor logFile_;  // opened once, as DataFile opens files
    bool ended_ = false;
};

}  // namespace OpenVPN
