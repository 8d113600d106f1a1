#pragma once

#include <sys/types.h>

#include <string>

// An X server of its own for one test (Xvfb), on a display number the server
// picks itself (-displayfd), so tests running at once never share one. It
// listens on no TCP port and ends with the object.
class VirtualDisplay {
public:
    // width x height pixels, 24-bit colour.
    VirtualDisplay(int width = 1280, int height = 1100);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool started() const { return !name_.empty(); }
    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};
