#include "foundation/FileDescriptor.h"

#include <unistd.h>

bool FileDescriptor::reset() {
    if (fd_ < 0) return true;
    // Linux frees the descriptor even when close fails, so it is never retried.
    return ::close(std::exchange(fd_, -1)) == 0;
}
