#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

// An ordinary user of the machine, known by number alone (no account is
// added to the machine), for what a person at a desktop runs: programs
// started as it hold no capability but what their files carry, and see
// exactly the environment they are given. This process stays root; work of
// its own runs as the user on a thread whose ids alone are changed.
class UnprivilegedUser {
public:
    explicit UnprivilegedUser(uid_t uid = 4242, gid_t gid = 4242) : uid_(uid), gid_(gid) {}

    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    // argv (absolute paths) run as the user: setpriv takes every id and
    // supplementary group, env -i hands over environment and nothing else.
    std::vector<std::string> command(const std::map<std::string, std::string>& environment,
                                     const std::vector<std::string>& argv) const;
    // work run on a thread of its own with the user's effective ids (a
    // connection to its processes' sockets, which check who calls); false,
    // work not run, when the thread could not take them.
    bool asUser(const std::function<void()>& work) const;
    // path and all below it handed to the user, folders 0700 (a data root, a home).
    bool own(const std::filesystem::path& path) const;

private:
    uid_t uid_;
    gid_t gid_;
};
