#include "support/LoweredCapabilities.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <gtest/gtest.h>

namespace {
// The calling thread's sets; false (a test failure added) when they cannot be read.
bool read(__user_cap_header_struct& header, __user_cap_data_struct* data) {
    if (::syscall(SYS_capget, &header, data) == 0) return true;
    ADD_FAILURE() << "capget: " << std::strerror(errno);
    return false;
}
}  // namespace

LoweredCapabilities::LoweredCapabilities(std::initializer_list<int> capabilities) {
    if (!read(header_, saved_)) return;
    __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
    std::copy(std::begin(saved_), std::end(saved_), std::begin(lowered));
    for (int capability : capabilities) lowered[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    if (::syscall(SYS_capset, &header_, lowered) != 0) {
        ADD_FAILURE() << "capset: " << std::strerror(errno);
        return;
    }
    changed_ = true;
    // A case that goes on with a capability it meant to be without proves nothing.
    __user_cap_data_struct now[_LINUX_CAPABILITY_U32S_3] = {};
    if (!read(header_, now)) return;
    for (int capability : capabilities)
        EXPECT_FALSE(now[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability))
            << "capability " << capability << " is still effective";
}

LoweredCapabilities::~LoweredCapabilities() {
    if (changed_ && ::syscall(SYS_capset, &header_, saved_) != 0) ADD_FAILURE() << "capabilities not restored: " << std::strerror(errno);
}
