#pragma once

#include <optional>
#include <string>
#include <vector>

// What every program of the project answers on its command line: --help
// (or -h) prints its usage and what it does, --version its name and
// version, each with exit status 0; an argument it does not take is refused
// with the usage line on standard error and exit status 2.
namespace CommandLine {
struct Program {
    std::string name;
    std::string usage;    // the arguments after the name, "" when it takes none
    std::string summary;  // what it does, in a line or two
};

// The exit status when arguments ask for help or the version; none to go on.
std::optional<int> helpOrVersion(const Program& program, const std::vector<std::string>& arguments);
// Prints "<name>: <reason>" and the usage line to standard error; returns 2.
int refuse(const Program& program, const std::string& reason);
// For a program that takes no arguments: help, the version, or a refusal of
// the first argument; none to go on.
std::optional<int> answerWithoutArguments(const Program& program, int argc, char** argv);
}  // namespace CommandLine
