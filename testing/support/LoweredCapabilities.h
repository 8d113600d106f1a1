#pragma once

#include <linux/capability.h>

#include <initializer_list>

// Capabilities taken out of the calling thread's effective set while this
// lives (root without CAP_NET_ADMIN, say): the thread, and threads it starts
// meanwhile, act without them. A program executed as root gets them back from
// its bounding set. A lowering that did not take effect, or could not be
// undone, fails the running test.
class LoweredCapabilities {
public:
    explicit LoweredCapabilities(std::initializer_list<int> capabilities);
    ~LoweredCapabilities();
    LoweredCapabilities(const LoweredCapabilities&) = delete;
    LoweredCapabilities& operator=(const LoweredCapabilities&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3] = {};
    bool changed_ = false;  // saved_ is to be put back
};
