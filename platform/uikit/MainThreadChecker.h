#pragma once

#include "foundation/DispatchQueue.h"

// The main loop owns the views. In debug and sanitizer builds the toolkit's
// mutators call check(), which stops the process with the caller's name when
// it runs on any other thread; release builds compile the check away.
class MainThreadChecker {
public:
#if !defined(NDEBUG) || defined(CORVEL_MAIN_THREAD_CHECK)
    static constexpr bool enabled = true;
#else
    static constexpr bool enabled = false;
#endif

    static void check(const char* what) {
        if constexpr (enabled) {
            if (!isMainThread()) violation(what);
        }
    }

private:
    [[noreturn]] static void violation(const char* what);
};
