#pragma once

// Ends a program while threads of its own may still be at work: what they
// do is abandoned, not waited for, and nothing they may use is destroyed
// (no atexit handler or static destructor runs). A write of a stored file
// under way finishes first; one not yet begun never begins, so every store
// holds the bytes of its last whole write.
class ProcessExit {
public:
    // Held by a store write for its whole length. Taken once the program is
    // ending, it never returns: the thread ends with the process.
    class WriteHold {
    public:
        WriteHold();
        ~WriteHold();
        WriteHold(const WriteHold&) = delete;
        WriteHold& operator=(const WriteHold&) = delete;
    };

    // A write still under way after this long (a disk that hangs) is cut off.
    static constexpr double writePatienceSeconds = 10;

    // Waits for the writes under way, flushes standard output and error and
    // ends the process with status. Not from inside a WriteHold.
    [[noreturn]] static void now(int status);
    // True once now() has begun.
    static bool ending();
};
