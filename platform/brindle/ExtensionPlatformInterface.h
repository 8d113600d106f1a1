#pragma once

#include <string>

class ExtensionProvider;

// The bridge between the engine and the tunnel: the engine's log lines reach
// the provider through it.
class ExtensionPlatformInterface {
public:
    explicit ExtensionPlatformInterface(ExtensionProvider& provider) : provider_(provider) {}
    void writeLog(const std::string& message);

private:
    ExtensionProvider& provider_;
};
