#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/FileDescriptor.h"
#include "networkextension/NETunnelProviderHost.h"

namespace OpenVPN {

// Stands in for the OpenVPN tunnel extension: it reads the provider
// configuration, writes its debug log in the app group's container, records
// where, and reports connected after connectDelay seconds on the scheduler's
// clock. It moves no traffic. A configuration that does not parse fails it.
class TunnelSimulation final : public NETunnelProviderHost, public std::enable_shared_from_this<TunnelSimulation> {
public:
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
