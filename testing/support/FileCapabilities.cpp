/*
 * Wraps the setcap and getcap tools through Subprocess; on failure, setcap's output becomes the
 * reason returned.
 */
#include "support/FileCapabilities.h"

#include "foundation/Subprocess.h"

namespace FileCapabilities {

std::optional<std::string> give(const std::filesystem::path& program, const std::string& capabilities) {
    if (Subprocess::systemProgram("setcap").empty()) return "setcap is not installed (libcap2-bin)";
    const auto set = Subprocess::run({"setcap", capabilities, program.string()});
    if (!set.succeeded()) return "setcap " + capabilities + " " + program.string() + ": " + set.output;
    return std::nullopt;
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
