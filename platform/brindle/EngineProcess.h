#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The engine, held for this process by an EngineWatcher of its own: started
// without a shell, with an empty environment and only its configuration file
// as argument, its output read line by line. It ends with this process,
// however that ends, a kill included, as it ends when asked. It needs no
// capability, and gets none of a Kestrin that holds CAP_NET_ADMIN as a file
// capability.
class EngineProcess {
public:
    // Where the engine's executable lies: $CORVEL_V2RAY, else "v2ray" on the
    // PATH, else /usr/bin/v2ray.
    static std::filesystem::path locate();
    // The command line the engine at executable is given (argv[0] included),
    // by which a later start knows an engine left running.
    static std::vector<std::string> commandLine(const std::filesystem::path& executable);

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
    // wake(), and asks the engine to end (a wait on it, or on a connection
    // through it, then ends soon); terminate() still follows. Safe from any
    // thread at any time.
    void interrupt();

    // Asks the engine to end, kills it when it lingers, and waits for its
    // end; the exit status as waitpid gives it, none when nothing was running.
    std::optional<int> terminate();
    pid_t pid() const { return pid_; }
    // True once the engine's output closed, as it does when the engine ends.
    bool outputEnded() const { return pid_ > 0 && output_ < 0; }

private:
    // Reads what is there; false at the end of the output.
    bool readAvailable(const std::function<void(const std::string&)>& onLine);
    // The engine's wait status from the watcher, then the watcher reaped.
    std::optional<int> collect();

    pid_t pid_ = -1;
    pid_t watcher_ = -1;
    int socket_ = -1;
    // A pidfd on the engine: kept open until this object goes, so that
    // interrupt() never signals a descriptor number reused meanwhile.
    std::atomic<int> handle_{-1};
    int output_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::string pending_;
    int spawnError_ = 0;
};
