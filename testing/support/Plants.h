#pragma once

#include <filesystem>
#include <string>
#include <vector>

class TestEnvironment;

// What a user, or anything running as them, puts where the app keeps a file
// or a folder, so as to steer it: a symbolic link to a file outside the data
// root, a second hard link to another user's file there, a FIFO (a plain open
// waits on it for good), or a folder swapped for a link to one outside. Cases
// plant each and check that nothing outside is read, written or made through
// it, and nothing waits. A second hard link to a file of the user's own is
// what a snapshot of the data root (`cp -al`) leaves: read, never written.
namespace Plants {

using Path = std::filesystem::path;

// A path beside env's data root, so outside it: "<root>-<what>-outside".
Path outside(const TestEnvironment& env, const std::string& what);

// At at, nothing being there yet. target must exist for a hard link; a FIFO
// leads nowhere and ignores it.
void link(const Path& at, const Path& target);
void hardLink(const Path& at, const Path& target);
// target made another user's (a numeric uid; needs root, as the tests run), then hard-linked at at.
void othersHardLink(const Path& at, const Path& target);
void fifo(const Path& at, const Path& target = {});

struct Plant {
    const char* name;
    void (*make)(const Path& at, const Path& target);
};
// The three that take a file's place and are refused, for a table of cases.
inline constexpr Plant atAFile[] = {{"a link", link}, {"another user's hard link", othersHardLink}, {"a FIFO", fifo}};

// folder, and what it held, replaced by a link to target (made when missing).
void linkedFolder(const Path& folder, const Path& target);

// Everything below folder, as paths relative to it: what reached there.
std::vector<std::string> entriesUnder(const Path& folder);

}  // namespace Plants
