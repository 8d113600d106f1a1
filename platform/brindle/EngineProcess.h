#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The engine as a child of this process: started without a shell, with an
// empty environment and only its configuration file as argument, its
// output read line by line. It dies with the thread that started it
// (PR_SET_PDEATHSIG), so that thread must live as long as the engine; a
// Kestrin killed outright takes the engine with it. It needs no capability,
// and gets none of a Kestrin that holds CAP_NET_ADMIN as a file capability.
class EngineProcess {
public:
    // Where the engine's executable lies: $CORVEL_V2RAY, else "v2ray" on the
    // PATH, else /usr/bin/v2ray.
    static std::filesystem::path locate();

    EngineProcess();
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // Starts executable on the configuration file open at configuration (a
    // descriptor the engine gets a copy of and reads by /dev/fd); false when
    // it could not be started.
    bool spawn(const std::filesystem::path& executable, int configuration);
    // Why the last spawn could not run the executable (exec's errno: ENOENT
    // when there is none, EACCES when it may not be run); 0 otherwise.
    int spawnError() const { return spawnError_; }

    // Reads output until a line holds marker (true), or the engine ends, the
    // deadline passes or wake() is called (false). Every line read is handed
    // to onLine.
    bool waitForLine(const std::string& marker, std::chrono::steady_clock::time_point deadline,
                     const std::function<void(const std::string&)>& onLine);
    // The same for the first line that matches says yes to.
    bool waitForLine(const std::function<bool(const std::string&)>& matches, std::chrono::steady_clock::time_point deadline,
                     const std::function<void(const std::string&)>& onLine);
    // Reads output until the engine ends or wake() is called.
    void follow(const std::function<void(const std::string&)>& onLine);
    // Makes a wait of another thread return, and every later wait at once.
    // Safe from any thread at any time.
    void wake();

    // Asks the engine to end, kills it when it lingers, and reaps it; the
    // exit status as waitpid gives it, none when nothing was running.
    std::optional<int> terminate();
    pid_t pid() const { return pid_; }
    // True once the engine's output closed, as it does when the engine ends.
    bool outputEnded() const { return pid_ > 0 && output_ < 0; }

private:
    // Reaps an engine that ended by itself; none while it runs.
    std::optional<int> reapIfEnded();
    // Reads what is there; false at the end of the output.
    bool readAvailable(const std::function<void(const std::string&)>& onLine);

    pid_t pid_ = -1;
    int output_ = -1;
    int exited_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::string pending_;
    int spawnError_ = 0;
};
