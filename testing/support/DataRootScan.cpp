/*
 * Checks a data root after a run. secretsFound reads every regular file below it and searches
 * those files and the extra texts for each secret's value. notPrivate compares each entry's
 * permission bits with 0600 for files and 0700 for folders. Both walks stop quietly at the first
 * iteration error.
 */
#include "support/DataRootScan.h"

#include <sys/stat.h>

#include <cstdio>

#include "support/TextFiles.h"

namespace fs = std::filesystem;

namespace DataRootScan {

std::vector<std::string> secretsFound(const fs::path& root, const std::map<std::string, std::string>& texts,
                                      const std::map<std::string, std::string>& secrets) {
    // The texts come first, under their own names, and a file whose path equals one of those names
    // replaces that text.
    std::map<std::string, std::string> places = texts;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file(error)) places[it->path().string()] = readText(it->path());
    std::vector<std::string> found;
    for (const auto& [where, text] : places)
        for (const auto& [name, value] : secrets)
            if (!value.empty() && text.find(value) != std::string::npos) found.push_back(name + " in " + where);
    return found;
}

std::vector<std::string> notPrivate(const fs::path& root) {
    std::vector<std::string> loose;
    auto check = [&](const fs::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return;
        // The mask keeps the permission bits plus setuid, setgid and sticky, so a folder at 0755
        // is listed as "0755".
        const unsigned mode = info.st_mode & 07777;
        // Links and other entries that are neither folders nor regular files always pass.
        const bool expected = S_ISDIR(info.st_mode) ? mode == 0700 : !S_ISREG(info.st_mode) || mode == 0600;
        if (expected) return;
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", mode);
        loose.push_back(path.string() + " " + octal);
    };
    check(root);
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        check(it->path());
    return loose;
}

}  // namespace DataRootScan
