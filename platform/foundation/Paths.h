#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Where everything the app and the extension persist lives. The root is
// $CORVEL_HOME, else $XDG_DATA_HOME/corvel-vpn, else ~/.local/share/corvel-vpn;
// it follows those variables, so a test can point each case at its own
// folder, but is worked out again only when they change. Folders are created
// (mode 0700) the first time they are asked for under a root.
namespace Paths {
inline constexpr const char* appGroupIdentifier = "group.com.zuraruvov.team";

std::filesystem::path dataRoot();
std::filesystem::path userDefaultsFile();
std::filesystem::path keychainFolder();
std::filesystem::path documents();
std::filesystem::path library();
// The container shared with the extension.
std::filesystem::path appGroup(const std::string& identifier = appGroupIdentifier);

// folder, under the data root, made (0700) through the data root's walk the
// first time it is asked for with this root, as the folders above are.
std::filesystem::path madeFolder(const std::filesystem::path& folder);

// Writes bytes to path, a file under the data root, atomically and never
// through a link (DataFile::writeAtomically). The file gets mode; missing
// folders are created (0700). Returns false (and leaves the old file, and no
// temporary one) on failure, a path outside the data root among them.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, unsigned mode = 0600);

// Everything this process creates from now on is for its user alone (files
// 0600, folders 0700), and the data root, which may have been made by
// something else, is tightened to 0700.
void restrictToOwner();

// Moves a damaged file out of the way, to "<file>.corrupt-N", N past the
// highest there, keeping it for inspection; of those set aside before, all
// but the newest few (by N) are removed through the walk. The new path, or
// none when it could not be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file);
}  // namespace Paths
