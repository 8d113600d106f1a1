#pragma once

#include <filesystem>
#include <optional>
#include <string>

// File capabilities as the README has a person give them: setcap and getcap
// (libcap2-bin).
namespace FileCapabilities {

// Gives program exactly capabilities, in setcap's words ("cap_net_admin+eip").
// None on success, else why not. A later chown or write takes them away again.
std::optional<std::string> give(const std::filesystem::path& program, const std::string& capabilities);

// What getcap says program holds ("cap_net_bind_service=ep"); empty for none.
std::string of(const std::filesystem::path& program);

}  // namespace FileCapabilities
