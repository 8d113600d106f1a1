/*
 * Prints the offending call to stderr, flushes it, then aborts the process.
 */
#include "uikit/MainThreadChecker.h"

#include <cstdio>
#include <cstdlib>

void MainThreadChecker::violation(const char* what) {
    std::fprintf(stderr, "Main thread checker: %s called off the main loop; views belong to the main loop\n", what);
    std::fflush(stderr);
    std::abort();
}
