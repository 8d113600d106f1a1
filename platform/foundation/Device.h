#pragma once

#include <string>
#include <vector>

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// Facts about the device and the user's language choice. The values come from
// the host (or fixed phone-like defaults); tests set their own.
struct DeviceInfo {
    std::string systemName = "iOS";
    std::string systemVersion = "17.0";
    std::string machineModel = "iPhone15,2";  // hardware identifier
    std::string model = "iPhone";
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
