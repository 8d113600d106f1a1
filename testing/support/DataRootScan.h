#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// What a run left behind, checked after the fact.
namespace DataRootScan {
// Each secret (name to value) found in any file below root, in any of the
// texts (standard output, for one), as "<name> in <where>".
std::vector<std::string> secretsFound(const std::filesystem::path& root, const std::map<std::string, std::string>& texts,
                                      const std::map<std::string, std::string>& secrets);
// Files below root (root included) others may read: regular files not
// 0600, folders not 0700, as "<path> <mode>".
std::vector<std::string> notPrivate(const std::filesystem::path& root);
}  // namespace DataRootScan
