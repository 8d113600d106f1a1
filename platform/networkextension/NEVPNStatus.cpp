/*
 * Maps each status to its lowercase name.
 */
#include "networkextension/NEVPNStatus.h"

std::string NEVPNStatusName(NEVPNStatus status) {
    switch (status) {
        case NEVPNStatus::invalid:
            return "invalid";
        case NEVPNStatus::disconnected:
            return "disconnected";
        case NEVPNStatus::connecting:
            return "connecting";
        case NEVPNStatus::connected:
            return "connected";
        case NEVPNStatus::reasserting:
            return "reasserting";
        case NEVPNStatus::disconnecting:
            return "disconnecting";
    }
    // Reached only for a value outside the enumerators, which is named invalid.
    return "invalid";
}
