#pragma once

#include <string>

#include "foundation/Bundle.h"

// Text values of a bundle's Info values. Never fails: a missing value, or one
// that is not text, reads as the warning sign so it shows up wherever it lands.
class BundleInfo {
public:
    // U+26A0 U+FE0F
    static constexpr const char* missingValue = "\xE2\x9A\xA0\xEF\xB8\x8F";

    static std::string infoString(const Bundle& bundle, const std::string& key);

    static std::string appName(const Bundle& bundle = Bundle::main());
    static std::string displayName(const Bundle& bundle = Bundle::main());
    static std::string developmentRegion(const Bundle& bundle = Bundle::main());
    static std::string identifierString(const Bundle& bundle = Bundle::main());
    // The Info value stores line breaks as backslash, backslash, "n".
    static std::string copyrightText(const Bundle& bundle = Bundle::main());
    static std::string buildNumber(const Bundle& bundle = Bundle::main());
    // The app version shown on the about page and sent to the service.
    static std::string versionNumber(const Bundle& bundle = Bundle::main());
};
