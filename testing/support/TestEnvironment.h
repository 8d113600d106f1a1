#pragma once

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "foundation/ManualScheduler.h"

// Gives each test case its own data root ($CORVEL_HOME) and a manual clock with
// a deterministic scheduler; both are undone when the case ends.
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
    std::filesystem::path root_;
    std::shared_ptr<ManualScheduler> scheduler_;
    std::shared_ptr<Scheduler> previous_;
    std::string previousHome_;
    bool hadHome_ = false;
};

// Base fixture for tests that touch time or stored state.
class CorvelTest : public ::testing::Test {
protected:
    TestEnvironment env;
};
