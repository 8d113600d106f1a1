#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// An ordinary user, as a person at a desktop runs our programs: a numeric uid
// and gid that no account names (none is added to the machine), no
// supplementary groups, and no capability but what a program's own file
// capabilities give it. For tests that run as root and must meet what such a
// user meets.
namespace UnprivilegedUser {

inline constexpr uid_t uid = 4242;
inline constexpr gid_t gid = 4242;

// argv run as the user, through setpriv, which execs: the pid is the
// program's own. It goes where any argv goes (after `ip netns exec NAME` in a
// NamespaceProcess, for one) and keeps the environment it is given.
std::vector<std::string> command(const std::vector<std::string>& argv);

// Hands path, and everything below it, to the user; false when it could not.
bool own(const std::filesystem::path& path);

}  // namespace UnprivilegedUser
