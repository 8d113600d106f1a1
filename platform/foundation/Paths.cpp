#include "foundation/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "foundation/DataFile.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* asideMark = ".corrupt-";
// Set-aside files kept per store: enough to look at, never a disk filled by a file planted at every start.
constexpr std::size_t keptAside = 3;

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// mkdir -p, giving each folder it creates mode 0700.
void createFolders(const fs::path& folder) {
    if (folder.empty()) return;
    std::error_code error;
    if (fs::is_directory(folder, error)) return;
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) createFolders(parent);
    ::mkdir(folder.c_str(), 0700);
}

// The root is worked out, and its folders made, once for each state of the
// variables it comes from: every settings read asks for it, and a test points
// each case at a root of its own.
struct RootCache {
    std::mutex mutex;
    std::string variables;
    fs::path root;
    std::set<std::string> madeFolders;
};

RootCache& rootCache() {
    static RootCache cache;
    return cache;
}

std::string rootVariables() {
    return environmentValue("CORVEL_HOME") + '\0' + environmentValue("XDG_DATA_HOME") + '\0' + environmentValue("HOME");
}

fs::path folderUnderRoot(const std::string& name) { return Paths::madeFolder(Paths::dataRoot() / name); }

std::string asideName(const std::string& name, std::uint64_t n) { return name + asideMark + std::to_string(n); }

// The numbers N of name's "<name>.corrupt-N" in folder (a walked folder's descriptor), in order.
std::vector<std::uint64_t> asideNumbers(int folder, const std::string& name) {
    std::vector<std::uint64_t> numbers;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0) ::close(listing);
        return numbers;
    }
    const std::string prefix = name + asideMark;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view found = entry->d_name;
        if (found.size() <= prefix.size() || found.substr(0, prefix.size()) != prefix) continue;
        std::uint64_t n = 0;
        const auto [end, error] = std::from_chars(found.data() + prefix.size(), found.data() + found.size(), n);
        if (error == std::errc() && end == found.data() + found.size()) numbers.push_back(n);
    }
    ::closedir(entries);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

fs::path homeFolder() {
    std::string home = environmentValue("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return fs::temp_directory_path();
}

}  // namespace

namespace Paths {

fs::path dataRoot() {
    auto& cache = rootCache();
    std::string variables = rootVariables();
    std::lock_guard lock(cache.mutex);
    if (!cache.root.empty() && cache.variables == variables) return cache.root;

    fs::path root;
    if (std::string home = environmentValue("CORVEL_HOME"); !home.empty()) {
        root = home;
    } else if (std::string xdg = environmentValue("XDG_DATA_HOME"); !xdg.empty() && fs::path(xdg).is_absolute()) {
        // A relative $XDG_DATA_HOME is invalid and ignored, as its rules say.
        root = fs::path(xdg) / "corvel-vpn";
    } else {
        root = homeFolder() / ".local" / "share" / "corvel-vpn";
    }
    createFolders(root);
    cache.variables = std::move(variables);
    cache.root = root;
    cache.madeFolders.clear();
    return root;
}

fs::path madeFolder(const fs::path& folder) {
    auto& cache = rootCache();
    bool make = false;
    {
        std::lock_guard lock(cache.mutex);
        make = cache.madeFolders.insert(folder.string()).second;
    }
    // Through the walk, which asks for the root again: never a folder made behind a planted link.
    if (make) DataFile::createFolder(folder);
    return folder;
}

fs::path userDefaultsFile() { return dataRoot() / "UserDefaults.json"; }

fs::path keychainFolder() { return folderUnderRoot("Keychain"); }

fs::path documents() { return folderUnderRoot("Documents"); }

fs::path library() { return folderUnderRoot("Library"); }

fs::path appGroup(const std::string& identifier) {
    // An identifier is one folder name: never a path out of the root.
    std::string name = identifier;
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    if (name.empty() || name == "." || name == "..") name = "_" + name;
    return folderUnderRoot(name);
}

bool writeFileAtomically(const fs::path& path, const std::string& bytes, unsigned mode) {
    return DataFile::writeAtomically(path, bytes, mode);
}

void restrictToOwner() {
    ::umask(077);
    ::chmod(dataRoot().c_str(), 0700);
}

std::optional<fs::path> moveAside(const fs::path& file) {
    const auto name = file.filename().string();
    auto folder = DataFile::openFolder(file.parent_path(), false);
    if (!folder || name.empty() || name == "." || name == "..") return std::nullopt;
    auto numbers = asideNumbers(folder.get(), name);
    // Past the highest, so the numbers tell the newest.
    for (std::uint64_t n = numbers.empty() ? 1 : numbers.back() + 1, tries = 0; tries < 100; ++n, ++tries) {
        const std::string aside = asideName(name, n);
        // The name is moved whatever it is (a link, a FIFO); nothing it names is touched.
        if (::renameat2(folder.get(), name.c_str(), folder.get(), aside.c_str(), RENAME_NOREPLACE) == 0) {
            numbers.push_back(n);
            // Older ones go; a set-aside folder only when it is empty.
            for (std::size_t i = 0; i + keptAside < numbers.size(); ++i) {
                const std::string older = asideName(name, numbers[i]);
                if (::unlinkat(folder.get(), older.c_str(), 0) != 0 && errno == EISDIR)
                    ::unlinkat(folder.get(), older.c_str(), AT_REMOVEDIR);
            }
            return file.parent_path() / aside;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace Paths
