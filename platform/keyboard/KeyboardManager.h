#pragma once

#include <atomic>

// The keyboard-avoidance manager: when enabled, a focused text field is kept
// clear of the on-screen keyboard. The headless view tree has no keyboard yet,
// so only the switch is kept for the views to read.
class KeyboardManager {
public:
    static KeyboardManager& shared();

    void setEnable(bool enable) { enable_ = enable; }
    bool enable() const { return enable_; }

private:
    std::atomic<bool> enable_{false};
};
