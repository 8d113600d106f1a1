#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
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

// argv (argv[0] an absolute path) run as the user, through setpriv, which
// execs: the pid is the program's own. It goes where any argv goes (after
// `ip netns exec NAME` in a NamespaceProcess, into a ChildProcess) and keeps
// the environment it is given.
std::vector<std::string> command(const std::vector<std::string>& argv);
// The same with environment as the program's whole environment (env -i),
// nothing else of the caller's.
std::vector<std::string> command(const std::vector<std::string>& argv,
                                 const std::map<std::string, std::string>& environment);

// Hands path, and everything below it, to the user; false when it could not.
bool own(const std::filesystem::path& path);
// Makes folder (and its parents) for the user alone: the user's, mode 0700.
bool makeFolder(const std::filesystem::path& folder);

// Whether the user may go into folder (every folder on the way searchable
// to them); false too when this process cannot take the user's ids to ask.
bool canReach(const std::filesystem::path& folder);

// work run on a thread of its own with the user's effective ids, the rest of
// this process staying root (a connection to a socket of the user's
// programs, which check who calls); false, work not run, when the thread
// could not take them.
bool asUser(const std::function<void()>& work);

}  // namespace UnprivilegedUser
