#include "support/TestEnvironment.h"

#include <cstdlib>
#include <iostream>
#include <random>

#include "foundation/Device.h"

namespace {
std::filesystem::path makeTempRoot() {
    std::random_device random;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("corvel-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) return candidate;
    }
}
}  // namespace

TestEnvironment::TestEnvironment()
    : root_(makeTempRoot()), scheduler_(std::make_shared<ManualScheduler>()) {
    if (const char* home = std::getenv("CORVEL_HOME")) {
        hadHome_ = true;
        previousHome_ = home;
    }
    setenv("CORVEL_HOME", root_.c_str(), 1);
    previous_ = Scheduler::install(scheduler_);
}

TestEnvironment::~TestEnvironment() {
    Scheduler::install(previous_);
    Device::reset();
    if (hadHome_)
        setenv("CORVEL_HOME", previousHome_.c_str(), 1);
    else
        unsetenv("CORVEL_HOME");
    // A failed case keeps what it left, to be looked at.
    if (::testing::Test::HasFailure()) {
        std::cerr << "data root kept: " << root_.string() << "\n";
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}
