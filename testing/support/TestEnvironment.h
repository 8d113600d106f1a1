#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "foundation/ManualScheduler.h"
#include "support/ScratchFolder.h"

// Gives each test case a folder of its own holding its data root
// ($CORVEL_HOME), where the case puts whatever else it makes (beside the
// root: `root().string() + "-lab"`), and a manual clock with a deterministic
// scheduler; all are undone when the case ends, however it ends.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    ManualScheduler& scheduler() { return *scheduler_; }
    const std::filesystem::path& root() const { return root_; }
    // Moves time forward, running what falls due.
    void advance(double seconds) { scheduler_->advance(seconds); }
    void runUntilIdle() { scheduler_->runUntilIdle(); }

private:
    // An environment variable set for the case, put back as it was.
    class Variable {
    public:
        Variable(const char* name, const std::string& value);
        ~Variable();
        Variable(const Variable&) = delete;
        Variable& operator=(const Variable&) = delete;

    private:
        const char* name_;
        std::optional<std::string> previous_;
    };

    ScratchFolder folder_;
    std::filesystem::path root_;
    Variable caseFolder_;
    Variable home_;
    std::shared_ptr<ManualScheduler> scheduler_;
    std::shared_ptr<Scheduler> previous_;
};

// Base fixture for tests that touch time or stored state.
class CorvelTest : public ::testing::Test {
protected:
    TestEnvironment env;
};
