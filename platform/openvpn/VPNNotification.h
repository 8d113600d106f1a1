#pragma once

namespace OpenVPN {

// Posted on the default notification centre (main queue).
// "VPNDidChangeStatus": userInfo[statusKey] holds the new OpenVPN::VPNStatus,
// the object the std::shared_ptr<NEVPNConnection> that changed.
// "VPNDidFail": userInfo[errorKey] holds the NEVPNError of a failed install or start.
namespace VPNNotification {
inline constexpr const char* didChangeStatus = "VPNDidChangeStatus";
inline constexpr const char* didFail = "VPNDidFail";
inline constexpr const char* statusKey = "Status";
inline constexpr const char* errorKey = "Error";
}  // namespace VPNNotification

}  // namespace OpenVPN
