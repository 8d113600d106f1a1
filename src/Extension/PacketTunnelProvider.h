#pragma once

#include "brindle/ExtensionProvider.h"

// Kestrin's principal class: all tunnel work is the framework's.
class PacketTunnelProvider : public ExtensionProvider {
public:
    PacketTunnelProvider() = default;
};
