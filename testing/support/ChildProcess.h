#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One of our programs run as a child of a test, with this process's
// environment (the case's data root included) and none of its descriptors;
// its standard output and error go to a file, its standard input comes from
// input (none: /dev/null). A child still running when the object goes is
// ended with SIGTERM and reaped.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& executable, const std::filesystem::path& output,
                 const std::vector<std::string>& arguments = {});
    // argv[0]: an absolute path.
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output,
                 const std::filesystem::path& input = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // The exit status once the child has ended, -1 when a signal ended it;
    // none when it still runs after realSeconds. This waits for the child's
    // own work to finish, never for time to pass.
    std::optional<int> exitStatus(double realSeconds = 30);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};
