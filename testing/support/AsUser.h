#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// How a desktop user runs a program: as an unprivileged numeric uid (its
// group the same number, no supplementary groups), with the environment
// given and nothing else of the test's. No account is added to the machine:
// for a program that looks its user up (dbus-daemon does), `passwd` names a
// copy of /etc/passwd with a line for the uid (writePasswd), which that
// program alone sees, bound over /etc/passwd in a mount namespace of its own.
struct AsUser {
    uid_t uid = 4242;
    std::vector<std::string> environment;
    std::filesystem::path input;   // its standard input; empty: /dev/null
    std::filesystem::path passwd;  // empty: the machine's

    // Starts executable with arguments, standard output and error to output
    // (opened before the uid is taken, so the test may keep it anywhere).
    // The pid (a ChildProcess follows it), or -1.
    pid_t spawn(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                const std::filesystem::path& output) const;

    struct Result {
        int status = -1;  // -1: not started, ended by a signal or killed at the deadline
        std::string output;
    };
    // Runs it to its end (killed after realSeconds), output through a file beside output.
    Result run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
               const std::filesystem::path& output, double realSeconds = 60) const;

    // Writes file: /etc/passwd and a line for uid with home.
    static void writePasswd(uid_t uid, const std::filesystem::path& home, const std::filesystem::path& file);
    // Creates folder (and its parents) owned by uid, mode 0700.
    static void makeOwnedFolder(uid_t uid, const std::filesystem::path& folder);
};
