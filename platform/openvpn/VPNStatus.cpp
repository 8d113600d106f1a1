/*
 * Gives each package VPNStatus a lowercase name.
 */
#include "openvpn/VPNStatus.h"

namespace OpenVPN {

std::string VPNStatusName(VPNStatus status) {
    switch (status) {
        case VPNStatus::connected:
            return "connected";
        case VPNStatus::connecting:
            return "connecting";
        case VPNStatus::disconnected:
            return "disconnected";
        case VPNStatus::disconnecting:
            return "disconnecting";
    }
    // Reached only by a value outside the enum's cases, which is named disconnected.
    return "disconnected";
}

}  // namespace OpenVPN
