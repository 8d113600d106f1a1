// Every program answers --help and --version and refuses what it does not
// take, without starting anything.
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace {
struct Program {
    const char* name;
    const char* path;
};
// Each name must begin that program's usage line and its version line.
const Program programs[] = {
    {"corvel-vpn", CORVEL_APP_PATH},
    {"kestrin", CORVEL_KESTRIN_PATH},
    {"corvel-ctl", CORVEL_CTL_PATH},
    {"corvel-service", CORVEL_SERVICE_PATH},
};
}  // namespace

class CommandLineTest : public CorvelTest {
protected:
    struct Run {
        std::optional<int> status;
        std::string output;
    };
    // Every run writes to the same output.txt in the data root, which the test's final check
    // allows.
    Run run(const Program& program, const std::string& argument) {
        const auto output = env.root() / "output.txt";
        ChildProcess child(program.path, output, {argument});
        Run result{child.exitStatus(20), ""};
        result.output = readText(output);
        return result;
    }
};

TEST_F(CommandLineTest, HelpVersionAndAnUnknownOption) {
    for (const auto& program : programs) {
        SCOPED_TRACE(program.name);
        auto help = run(program, "--help");
        EXPECT_EQ(help.status, 0) << help.output;
        // rfind at position 0 checks only that the output starts with the usage line.
        EXPECT_EQ(help.output.rfind(std::string("usage: ") + program.name, 0), 0u) << help.output;
        EXPECT_NE(help.output.find("--version"), std::string::npos) << help.output;

        auto version = run(program, "--version");
        EXPECT_EQ(version.status, 0) << version.output;
        // The version output must match exactly: the name, a space, the version, and one newline.
        EXPECT_EQ(version.output, std::string(program.name) + " " + CORVEL_VERSION + "\n");

        auto unknown = run(program, "--frobnicate");
        // An unknown option must give exit status 2, name the option, and print the usage line.
        EXPECT_EQ(unknown.status, 2) << unknown.output;
        EXPECT_NE(unknown.output.find("--frobnicate"), std::string::npos) << unknown.output;
        EXPECT_NE(unknown.output.find(std::string("usage: ") + program.name), std::string::npos) << unknown.output;
    }
    // Answering started nothing: no socket, no settings, no store.
    std::vector<std::string> left;
    // Any entry other than output.txt means a program created something while answering.
    for (const auto& entry : std::filesystem::directory_iterator(env.root()))
        if (entry.path().filename() != "output.txt") left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}
