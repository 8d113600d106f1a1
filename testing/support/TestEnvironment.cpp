#include "support/TestEnvironment.h"

#include <unistd.h>

#include <cstdlib>

#include "foundation/Device.h"
#include "support/UnprivilegedUser.h"

namespace {
// Set while a case runs. A case begun inside it (a death test's child, which
// runs the case again from its start and ends without unwinding) makes its
// folder in there, and the outer case's end takes it too.
constexpr const char* runningCase = "CORVEL_TEST_CASE_FOLDER";

// TMPDIR, unless it is a folder the unprivileged user some cases run
// programs as cannot enter (a private one, 0700): then the system's /tmp,
// which everyone can, so those programs reach the case's data root.
std::filesystem::path whereCasesGo() {
    if (const char* outer = std::getenv(runningCase)) return outer;
    const auto temporary = std::filesystem::temp_directory_path();
    if (::geteuid() != 0 || UnprivilegedUser::canReach(temporary)) return temporary;
    return "/tmp";
}
}  // namespace

TestEnvironment::Variable::Variable(const char* name, const std::string& value) : name_(name) {
    if (const char* was = std::getenv(name)) previous_ = was;
    setenv(name, value.c_str(), 1);
}

TestEnvironment::Variable::~Variable() {
    if (previous_)
        setenv(name_, previous_->c_str(), 1);
    else
        unsetenv(name_);
}

TestEnvironment::TestEnvironment()
    : folder_("corvel-test-", whereCasesGo()),
      root_(folder_.path() / "home"),
      caseFolder_(runningCase, folder_.path()),
      home_("CORVEL_HOME", root_),
      scheduler_(std::make_shared<ManualScheduler>()) {
    // A program the case runs as another user reaches the data root inside.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_exec);
    std::filesystem::create_directory(root_);
    previous_ = Scheduler::install(scheduler_);
}

TestEnvironment::~TestEnvironment() {
    Scheduler::install(previous_);
    Device::reset();
}
