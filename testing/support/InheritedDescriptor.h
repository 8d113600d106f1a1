#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// A descriptor of the test process left open across exec (a pipe without
// close-on-exec, as libcurl's sockets were), and a stand-in program that
// writes down what it holds, to show a child the app starts inherits
// nothing it was not meant to have.
class InheritedDescriptor {
public:
    // Writes the stand-in, a shell script, at program; it lists what its
    // descriptors lead to into list (whole, once written) and ends.
    InheritedDescriptor(std::filesystem::path program, std::filesystem::path list);
    ~InheritedDescriptor();
    InheritedDescriptor(const InheritedDescriptor&) = delete;
    InheritedDescriptor& operator=(const InheritedDescriptor&) = delete;

    const std::filesystem::path& program() const { return program_; }
    // What the stand-in listed; empty until it wrote it whole.
    std::vector<std::string> listed() const;
    // Success when the stand-in ran and did not hold the descriptor.
    testing::AssertionResult notHeld() const;

private:
    std::filesystem::path program_;
    std::filesystem::path list_;
    int ends_[2] = {-1, -1};
    std::string name_;  // what /proc names it ("pipe:[1234]")
};
