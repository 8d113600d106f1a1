#pragma once

#include <filesystem>
#include <optional>
#include <string>

// File capabilities as the README has a person give them (setcap, from
// libcap2-bin), on copies of our programs, so the build's own binaries stay
// as they are.
namespace FileCapabilities {

// A copy of program in folder (made when missing, mode 0755, so any user
// reaches it), holding exactly capabilities in setcap's words
// ("cap_net_admin+eip"). None, and why in *why, when it could not be made.
std::optional<std::filesystem::path> copy(const std::filesystem::path& program, const std::filesystem::path& folder,
                                          const std::string& capabilities, std::string* why = nullptr);

// What getcap says program holds ("cap_net_bind_service=ep"); empty for none.
std::string of(const std::filesystem::path& program);

}  // namespace FileCapabilities
