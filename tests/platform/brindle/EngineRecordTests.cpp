// How a start knows an engine an earlier Kestrin left running from a record
// that names something else. A stand-in engine runs as the engine is run
// (its program, "-config /dev/fd/4"); each record's Kestrin is gone (a
// reaped child's pid) unless the case says otherwise.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "brindle/EngineProcess.h"
#include "brindle/EngineRecord.h"
#include "foundation/Subprocess.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace {

class EngineRecordTest : public CorvelTest {
protected:
    // A pid no process has any more.
    pid_t gonePid() {
        ChildProcess gone(std::vector<std::string>{"/bin/true"}, env.root() / "gone.log");
        EXPECT_EQ(gone.exitStatus(), 0);
        return gone.pid();
    }
    // Runs argv (argv[0] the program run) with arg0 as the name it is given.
    std::unique_ptr<ChildProcess> run(const std::vector<std::string>& argv, const std::string& arg0) {
        std::string command = "exec -a '" + arg0 + "'";
        for (const auto& argument : argv) command += " '" + argument + "'";
        return std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/bash", "-c", command},
                                              env.root() / "stand-in.log");
    }
    const std::filesystem::path folder = env.root() / "records";
    const std::filesystem::path engine = ENGINE_STAND_IN_PATH;
};

TEST_F(EngineRecordTest, OnlyTheEngineARecordTrulyNamesIsEnded) {
    const auto copy = env.root() / "engine-copy";
    std::filesystem::copy_file(engine, copy);
    auto arguments = [](const std::filesystem::path& program) { return EngineProcess::commandLine(program); };
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ChildProcess>()> start;
        bool ended;
        bool wrongStartTime = false;
        bool ownerRuns = false;
    };
    const Case cases[] = {
        {"the engine left running", [&] { return run(arguments(engine), engine); }, true},
        {"the engine, under a start time not its own", [&] { return run(arguments(engine), engine); }, false, true},
        {"the engine of a Kestrin still running", [&] { return run(arguments(engine), engine); }, false, false, true},
        {"the engine's program with other arguments",
         [&] { return run({engine.string(), "-config", "/etc/other.json"}, engine); }, false},
        {"another program that calls itself the engine", [&] { return run(arguments(copy), engine); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto process = c.start();
        ASSERT_TRUE(process->started());
        // Once it runs the program, not the shell that execs it.
        ASSERT_TRUE(env.scheduler().waitUntil(
            [&] {
                std::error_code error;
                return std::filesystem::read_symlink("/proc/" + std::to_string(process->pid()) + "/exe", error) !=
                       std::filesystem::canonical("/bin/bash");
            },
            10));
        const ChildProcess owner(std::vector<std::string>{"/bin/sleep", "600"}, env.root() / "owner.log");
        EngineRecord::write(folder, c.ownerRuns ? owner.pid() : gonePid(), process->pid());
        if (c.wrongStartTime) {
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                writeText(entry.path(), std::to_string(process->pid()) + " 1\n");
        }
        EXPECT_EQ(EngineRecord::endLeftovers(folder, engine), c.ended ? 1 : 0);
        EXPECT_EQ(process->exitStatus(c.ended ? 10 : 0).has_value(), c.ended);
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
