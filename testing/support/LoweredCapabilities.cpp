#include "support/LoweredCapabilities.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

LoweredCapabilities::LoweredCapabilities(std::initializer_list<int> capabilities) {
    ::syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
    std::copy(std::begin(saved_), std::end(saved_), std::begin(lowered));
    for (int capability : capabilities) lowered[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    ::syscall(SYS_capset, &header_, lowered);
}

LoweredCapabilities::~LoweredCapabilities() { ::syscall(SYS_capset, &header_, saved_); }
