/*
 * Checks the device fields that request forms carry, using the machine running the test as the
 * expected source. uname gives the system name, which is lower-cased for os_type, the release for
 * os_version and the machine for device_model. The first case checks these fields on more than one
 * request type. The second overrides only the model through Device::setCurrent and checks which
 * model texts pass unchanged and which are replaced. Each case runs with a fresh in-memory
 * keychain, and the previous keychain is restored afterwards.
 */
#include <algorithm>
#include <cctype>

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "API/Requests/AuthWithSocial.h"
#include "API/Requests/GetMain.h"
#include "API/Requests/SendBackError.h"
#include "foundation/Device.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "support/TestEnvironment.h"

namespace {
// Returns the marker (missing) when there is no form or no such key, so a failed expectation tells
// the two apart. std::get throws if the value there is not a string.
std::string field(const APIRequest& request, const char* key) {
    const auto form = request.params();
    return form && form->count(key) ? std::get<std::string>(form->at(key)) : "(missing)";
}
}  // namespace

class DeviceValuesTest : public CorvelTest {
protected:
    void SetUp() override { previous = Keychain::install(std::make_shared<InMemoryKeychain>()); }
    void TearDown() override { Keychain::install(previous); }
    std::shared_ptr<KeychainStore> previous;
};

TEST_F(DeviceValuesTest, FormsDescribeTheMachineTheAppRunsOn) {
    utsname host{};
    ASSERT_EQ(uname(&host), 0);
    std::string system = host.sysname;
    // Goes through unsigned char because passing a negative char to tolower is undefined, so bytes
    // above 127 need the cast.
    std::transform(system.begin(), system.end(), system.begin(), [](unsigned char c) { return std::tolower(c); });

    const API::Main::GetMain main;
    const API::Main::SendBackError report("x");
    // GetMain and SendBackError are both checked for the system fields; only GetMain is checked
    // for the model.
    for (const APIRequest* request : {static_cast<const APIRequest*>(&main), static_cast<const APIRequest*>(&report)}) {
        SCOPED_TRACE(field(*request, "method"));
        EXPECT_EQ(field(*request, "os_type"), system);
        EXPECT_EQ(field(*request, "os_version"), host.release);
    }
    EXPECT_EQ(field(main, "device_model"), host.machine);
    EXPECT_EQ(field(API::Auth::AuthWithSocial("a@b.c", "gl", "id", std::nullopt), "os_type"), system);
}

TEST_F(DeviceValuesTest, AModelThatIsNotUTF8IsSentAsNA) {
    struct Case {
        const char* machine;
        const char* sent;
    };
    // The first two models keep their bytes, non-ASCII included. The last two hold bytes that are
    // not valid UTF-8, and each is expected as N/A.
    for (auto c : {Case{"aarch64", "aarch64"}, Case{"riscv\xC3\xA9", "riscv\xC3\xA9"}, Case{"x86_64\xC3", "N/A"}, Case{"\xFF", "N/A"}}) {
        // Starts from the real device on each turn and changes only the model, so the other fields
        // stay as uname reports them.
        DeviceInfo device = Device::current();
        device.machineModel = c.machine;
        Device::setCurrent(device);
        EXPECT_EQ(field(API::Main::GetMain(), "device_model"), c.sent) << c.machine;
    }
}
