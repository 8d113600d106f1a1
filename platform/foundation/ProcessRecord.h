#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "foundation/FileDescriptor.h"

// A process named for good in a pid file's text, "<pid> <start time>\n": a
// later run finds it again only while that very process runs, never one that
// took its id since.
class ProcessRecord {
public:
    // The process, held by a pidfd: a signal through it reaches it and no other.
    struct Held {
        pid_t pid = -1;
        FileDescriptor handle;
        // SIGKILL through the handle; false when it could not be sent.
        bool kill() const;
    };

    // The text that names pid; its start time is empty when it no longer runs.
    static std::string text(pid_t pid);
    // The process text names, when it still runs; none for anything else
    // (malformed text, a process gone, an id taken by another since).
    static std::optional<Held> find(const std::string& text);
};
