#include "support/FileCapabilities.h"

#include "foundation/Subprocess.h"

namespace FileCapabilities {

std::optional<std::filesystem::path> copy(const std::filesystem::path& program, const std::filesystem::path& folder,
                                          const std::string& capabilities, std::string* why) {
    auto failed = [why](std::string text) {
        if (why) *why = std::move(text);
        return std::nullopt;
    };
    if (Subprocess::systemProgram("setcap").empty()) return failed("setcap is not installed (libcap2-bin)");
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(folder, error);
    const auto perms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                       fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(folder, perms, error);
    const auto copied = folder / program.filename();
    if (!fs::copy_file(program, copied, fs::copy_options::overwrite_existing, error))
        return failed("copying " + program.string() + ": " + error.message());
    fs::permissions(copied, perms, error);
    const auto set = Subprocess::run({"setcap", capabilities, copied.string()});
    if (!set.succeeded()) return failed("setcap " + capabilities + " " + copied.string() + ": " + set.output);
    return copied;
}

std::string of(const std::filesystem::path& program) {
    auto text = Subprocess::run({"getcap", program.string()}).output;
    // "<path> <capabilities>\n"
    const auto space = text.rfind(' ');
    if (space == std::string::npos) return {};
    text.erase(0, space + 1);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace FileCapabilities
