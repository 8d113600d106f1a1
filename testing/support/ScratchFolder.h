#pragma once

#include <filesystem>
#include <string>

// A folder of its own for what a test or a benchmark makes (a data root, a
// lab's keys, a stand-in's state): a name no other run takes (mkdtemp), for
// its owner only, and removed with everything in it when this goes, however
// the run ends short of being killed.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix,
                           const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~ScratchFolder();
    // Moved, the folder goes with the new one.
    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder& operator=(ScratchFolder&&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
