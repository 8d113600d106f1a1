#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

// What a later start needs to find an engine that outlived its Kestrin: a
// file per run of Kestrin in the shared directory ("engine-<Kestrin's
// pid>.pid") naming the engine's pid and start time. The engine's watcher
// ends it however Kestrin ends, but not when both are killed at once
// (`pkill -9 kestrin` matches both), and an engine run by a user has no
// parent-death signal to fall back on.
class EngineRecord {
public:
    // Records engine as the one owner (a Kestrin) runs.
    static void write(const std::filesystem::path& folder, pid_t owner, pid_t engine);
    static void remove(const std::filesystem::path& folder, pid_t owner);

    // For each record whose Kestrin no longer runs: ends the engine it names
    // when that is one (the process of that pid started when the record says,
    // running with the engine's command line for program, and, where /proc
    // shows it, program's executable), through a pidfd, so that no other
    // process is hit; then removes the record. A record naming anything else,
    // planted or stale, ends nothing. How many engines were ended.
    static int endLeftovers(const std::filesystem::path& folder, const std::filesystem::path& program);
};
