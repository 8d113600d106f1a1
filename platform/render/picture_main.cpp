// corvel-picture: draws one picture from outside into a PNG for the app, in a
// process of its own, so what a hostile picture costs never lands in the app.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <vector>

#include "foundation/CommandLine.h"
#include "foundation/DataFile.h"
#include "render/PictureRasterizer.h"

namespace {
const CommandLine::Program program{
    "corvel-picture", "WIDTH HEIGHT fit|cover",
    "Reads a PNG or SVG picture on standard input and writes the size it declares (a line \"WIDTH HEIGHT\")\n"
    "and a PNG of it no larger than the box of WIDTH by HEIGHT pixels on standard output. corvel-vpn runs it\n"
    "for pictures from the web, with a deadline."};

// Exit statuses besides 0 and CommandLine's 2.
constexpr int unreadable = 3;
constexpr int tooLarge = 4;
constexpr std::size_t maximumInput = 8 * 1024 * 1024;
constexpr rlim_t cpuSeconds = 10;
constexpr rlim_t addressSpace = rlim_t(1) << 30;

std::optional<int> side(const std::string& text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
    return value;
}

void limitWhatAPictureMayCost() {
    // It ends with the app, and after a few seconds of work whoever waits.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const rlimit cpu{cpuSeconds, cpuSeconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizers reserve far more address space than this for their shadow memory.
    const rlimit memory{addressSpace, addressSpace};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
}
}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty())
        if (auto status = CommandLine::helpOrVersion(program, {arguments.front()})) return *status;
    if (arguments.size() != 3) return CommandLine::refuse(program, "a box and a mode are needed");
    const auto width = side(arguments[0]), height = side(arguments[1]);
    if (!width || !height) return CommandLine::refuse(program, "the box is two whole numbers above 0");
    if (arguments[2] != "fit" && arguments[2] != "cover") return CommandLine::refuse(program, "the mode is fit or cover");
    limitWhatAPictureMayCost();

    std::string bytes;
    char buffer[65536];
    for (ssize_t got; (got = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
        if (got < 0) return unreadable;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > maximumInput) return unreadable;
    }
    const auto result = PictureRasterizer::rasterize(bytes, *width, *height, arguments[2] == "cover");
    if (const auto* failure = std::get_if<PictureRasterizer::Failure>(&result))
        return *failure == PictureRasterizer::Failure::tooLarge ? tooLarge : unreadable;
    const auto& picture = std::get<PictureRasterizer::Picture>(result);
    const std::string header = std::to_string(picture.natural.width) + " " + std::to_string(picture.natural.height) + "\n";
    return DataFile::writeAll(STDOUT_FILENO, header) && DataFile::writeAll(STDOUT_FILENO, picture.png) ? 0 : unreadable;
}
