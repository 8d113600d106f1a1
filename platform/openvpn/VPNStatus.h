#pragma once

#include <string>

namespace OpenVPN {

// The package's view of a tunnel, coarser than the system's.
enum class VPNStatus { connected, connecting, disconnected, disconnecting };

std::string VPNStatusName(VPNStatus status);

}  // namespace OpenVPN
