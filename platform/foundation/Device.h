#pragma once

#include <string>
#include <vector>

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// Facts about the device and the user's language choice. The host's values
// describe the machine the app runs on (its uname record and locale); the
// screen is a phone-sized one. Tests set their own.
struct DeviceInfo {
    std::string systemName;     // uname's sysname, "Linux"
    std::string systemVersion;  // uname's release, "6.1.0-18-amd64"
    std::string machineModel;   // uname's machine, "x86_64"
    double screenScale = 3.0;
    Size screenSize{393, 852};               // points
    std::vector<std::string> preferredLanguages{"en"};  // "en-US" style codes
    std::string regionCode = "US";
};

namespace Device {
const DeviceInfo& current();
void setCurrent(DeviceInfo info);  // tests
void reset();                      // back to the host's values
}  // namespace Device
