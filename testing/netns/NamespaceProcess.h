#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Waits for a process (any, not only a child) to end: its pidfd turns
// readable. False when it still runs after seconds of real time; a process
// already gone counts as ended.
bool waitForProcessEnd(pid_t pid, double seconds);

// A program run inside a named network namespace (`ip netns exec`, which
// execs, so the pid is the program's own) with this process's environment.
// Its output is appended to a log file and watched for the line that says it
// is ready. It is ended by its pid (SIGTERM, SIGKILL when it lingers) and
// reaped with this object.
class NamespaceProcess {
public:
    NamespaceProcess(const std::string& netns, const std::vector<std::string>& argv, const std::filesystem::path& log);
    ~NamespaceProcess();
    NamespaceProcess(const NamespaceProcess&) = delete;
    NamespaceProcess& operator=(const NamespaceProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Until its output (from byte `from` on) holds text; false when it ended
    // first or `seconds` of real time passed.
    bool waitForOutput(const std::string& text, double seconds, std::size_t from = 0);
    bool running();
    void signal(int number);
    std::string output() const;
    // Ends it and waits for it and for the end of its output.
    void stop();

private:
    void read(int fd, std::filesystem::path log);

    pid_t pid_ = -1;
    bool reaped_ = false;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool ended_ = false;
};
