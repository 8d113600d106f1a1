#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A descriptor of the test process left open across exec (a pipe without
// close-on-exec, as libcurl's sockets were), and a stand-in program that
// writes down what it holds, to show a child the app starts inherits
// nothing it was not meant to have.
class InheritedDescriptor {
public:
    InheritedDescriptor();
    ~InheritedDescriptor();
    InheritedDescriptor(const InheritedDescriptor&) = delete;
    InheritedDescriptor& operator=(const InheritedDescriptor&) = delete;

    // What /proc names it ("pipe:[1234]").
    const std::string& name() const { return name_; }

    // Writes a shell script at program that lists what its descriptors lead
    // to into list (whole, once written), runs then, and ends with status.
    static void writeLister(const std::filesystem::path& program, const std::filesystem::path& list, int status = 0,
                            const std::string& then = "");
    // What the lister wrote; empty until it wrote it whole.
    static std::vector<std::string> listed(const std::filesystem::path& list);

private:
    int ends_[2] = {-1, -1};
    std::string name_;
};
