#include "support/InheritedDescriptor.h"

#include <unistd.h>

#include <sstream>

#include "support/TextFiles.h"

InheritedDescriptor::InheritedDescriptor() {
    if (::pipe(ends_) != 0) return;
    std::error_code error;
    name_ = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(ends_[0]), error).string();
}

InheritedDescriptor::~InheritedDescriptor() {
    for (int end : ends_)
        if (end >= 0) ::close(end);
}

void InheritedDescriptor::writeLister(const std::filesystem::path& program, const std::filesystem::path& list, int status,
                                      const std::string& then) {
    // $$ is the script's own process: what it holds is what it was given.
    writeText(program, "#!/bin/sh\nfor fd in /proc/$$/fd/*; do readlink \"$fd\"; done > '" + list.string() + ".part'\nmv '" +
                           list.string() + ".part' '" + list.string() + "'\n" + then + "\nexit " + std::to_string(status) + "\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

std::vector<std::string> InheritedDescriptor::listed(const std::filesystem::path& list) {
    std::vector<std::string> names;
    std::istringstream lines(readText(list));
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
}
