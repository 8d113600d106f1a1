/*
 * Opens a pipe without close-on-exec and records the name /proc gives its read end. It then writes
 * a shell script that lists where its own descriptors lead, and checks that list for the recorded
 * name.
 */
#include "support/InheritedDescriptor.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "support/TextFiles.h"

InheritedDescriptor::InheritedDescriptor(std::filesystem::path program, std::filesystem::path list)
    : program_(std::move(program)), list_(std::move(list)) {
    if (::pipe(ends_) == 0) {
        std::error_code error;
        // name_ stays empty when pipe or readlink failed, and notHeld then fails.
        name_ = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(ends_[0]), error).string();
    }
    // $$ is the script's own process: what it holds is what it was given.
    writeText(program_, "#!/bin/sh\nfor fd in /proc/$$/fd/*; do readlink \"$fd\"; done > '" + list_.string() + ".part'\nmv '" +
                            list_.string() + ".part' '" + list_.string() + "'\n");
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
}

InheritedDescriptor::~InheritedDescriptor() {
    for (int end : ends_)
        if (end >= 0) ::close(end);
}

std::vector<std::string> InheritedDescriptor::listed() const {
    std::vector<std::string> names;
    std::istringstream lines(readText(list_));
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
}

testing::AssertionResult InheritedDescriptor::notHeld() const {
    const auto held = listed();
    // An empty list means the script has not run yet, or has not finished.
    if (held.empty()) return testing::AssertionFailure() << program_ << " listed nothing";
    // Each line is compared whole with name_.
    if (name_.empty() || std::count(held.begin(), held.end(), name_) != 0)
        return testing::AssertionFailure() << "it holds " << name_ << ": " << testing::PrintToString(held);
    return testing::AssertionSuccess();
}
