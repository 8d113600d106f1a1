/*
 * Shared command-line answers for the project's programs: help and version go to standard output
 * with status 0, refusals go to standard error with status 2.
 */
#include "foundation/CommandLine.h"

#include <iostream>

namespace CommandLine {
namespace {
std::string usageLine(const Program& program) {
    // A name "tool" with no usage gives "usage: tool\n".
    return "usage: " + program.name + (program.usage.empty() ? "" : " " + program.usage) + "\n";
}
}  // namespace

std::optional<int> helpOrVersion(const Program& program, const std::vector<std::string>& arguments) {
    // The first help or version argument wins wherever it stands, so "x --help" prints help with
    // status 0 rather than refusing "x".
    for (const auto& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::cout << usageLine(program) << program.summary << "\n"
                      << "  --help     show this text\n"
                      << "  --version  show the version\n";
            return 0;
        }
        if (argument == "--version") {
            std::cout << program.name << " " << CORVEL_VERSION << "\n";
            return 0;
        }
    }
    return std::nullopt;
}

int refuse(const Program& program, const std::string& reason) {
    std::cerr << program.name << ": " << reason << "\n" << usageLine(program);
    return 2;
}

std::optional<int> answerWithoutArguments(const Program& program, int argc, char** argv) {
    // Skips argv[0], the program's own name.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (auto status = helpOrVersion(program, arguments)) return status;
    // Only the first argument is named, even when several are given.
    if (!arguments.empty()) return refuse(program, "unknown option \"" + arguments.front() + "\"");
    return std::nullopt;
}
}  // namespace CommandLine
