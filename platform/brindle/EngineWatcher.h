#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>

// The process that holds the engine for Kestrin, so that the engine never
// outlives Kestrin: a fork of Kestrin that runs no other program, whose child
// the engine is. A parent-death signal cannot tie the engine to Kestrin: the
// kernel clears it when a user executes a program whose own file
// capabilities raise theirs (Debian's v2ray). The watcher instead ends the
// engine when Kestrin's end of their socket closes, as the kernel closes it
// however Kestrin ends (a kill included), or when Kestrin shuts it to ask;
// it then sends Kestrin the engine's wait status and exits. Its first
// message is the engine's pid, with a pidfd on it.
//
// It is forked from a process with threads: only async-signal-safe calls
// from the fork on.
class EngineWatcher {
public:
    // Its descriptors, as the fork sets them up: a failed exec of the
    // engine writes its errno to execFailure (closed by a successful one);
    // the engine reads its configuration from configuration and writes its
    // output to output; socket is Kestrin's (SOCK_SEQPACKET).
    static constexpr int execFailure = 3;
    static constexpr int configuration = 4;
    static constexpr int output = 5;
    static constexpr int socket = 6;
    // How long the engine may take to leave once asked. Real time: it bounds
    // a wait on a real process.
    static constexpr std::chrono::seconds exitGrace{3};

    // The process name it goes by ("kestrin-watcher").
    static const char* const name;

    // The first message: the engine's pid, with room for the pidfd that goes with it.
    struct EngineMessage {
        EngineMessage();
        EngineMessage(const EngineMessage&) = delete;
        EngineMessage& operator=(const EngineMessage&) = delete;
        cmsghdr* rights() { return CMSG_FIRSTHDR(&header); }

        pid_t engine = -1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        iovec data{};
        msghdr header{};
    };

    // Starts program with argv (argv[0] included) and an empty environment,
    // the engine's descriptors at the numbers above, and watches it. Never
    // returns.
    [[noreturn]] static void run(const char* program, char* const argv[]);
};
