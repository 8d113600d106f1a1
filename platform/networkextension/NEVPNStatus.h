#pragma once

#include <string>

// The system's view of one tunnel configuration's connection.
enum class NEVPNStatus { invalid, disconnected, connecting, connected, reasserting, disconnecting };

// Posted on the main queue whenever a connection's status changes; the
// notification's object is the std::shared_ptr<NEVPNConnection>.
inline constexpr const char* NEVPNStatusDidChangeNotification = "NEVPNStatusDidChangeNotification";

std::string NEVPNStatusName(NEVPNStatus status);
