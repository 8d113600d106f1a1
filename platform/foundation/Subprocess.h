#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs a system program to its end, without a shell: input goes to its
// standard input, its standard output and error come back together. It gets
// a bare environment and default signal handling, whatever this process
// blocks or ignores. A program still running after `seconds` is killed.
class Subprocess {
public:
    struct Result {
        bool started = false;
        int exitStatus = -1;  // -1 when a signal ended it or it never started
        std::string output;
        bool succeeded() const { return started && exitStatus == 0; }
    };

    // argv[0] is a program name looked up in the system's own folders
    // (/usr/sbin, /usr/bin, /sbin, /bin), never in $PATH.
    static Result run(const std::vector<std::string>& argv, const std::string& input = {}, double seconds = 10);
    // The program's path in the system's folders; empty when none is there.
    static std::string systemProgram(const std::string& name);

    // Starts program (argv[0] included in argv) with environment, default
    // signal handling and nothing blocked; its standard input from in, its
    // output and error to out (-1: /dev/null); no other descriptor of ours. The pid, or -1.
    static pid_t spawn(const std::string& program, const std::vector<std::string>& argv, char* const environment[],
                       int in, int out);
    // For a forked child on its way to exec (async-signal-safe): default
    // handling for every signal and nothing blocked, whatever the parent set.
    static void resetSignals();
    // The start time of a process (clock ticks since boot), which with its id
    // names it for good; empty when none runs.
    static std::string startTime(pid_t pid);
    // The arguments a process was started with; none when it has ended or hides them.
    static std::vector<std::string> commandLine(pid_t pid);
};
