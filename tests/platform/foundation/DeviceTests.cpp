// Device and locale facts: the host's, and the ones a test sets.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "ScopedEnv.h"
#include "foundation/Device.h"
#include "support/TestEnvironment.h"

namespace {

// One row per environment: the three locale variables (nullopt leaves one unset), then the
// languages and region the host is expected to report.
struct LocaleCase {
    std::optional<std::string> language, all, lang;
    std::vector<std::string> preferred;
    std::string region;
};

class DeviceTest : public CorvelTest {};

TEST_F(DeviceTest, HostLanguagesComeFromTheLocaleVariables) {
    // Rows show the precedence: LC_ALL "de_AT.UTF-8" beats LANG; empty LANGUAGE and LC_ALL fall
    // through to LANG; LANGUAGE "fa:en_US" lists both languages while the region still comes from
    // LANG ("RU"), or is "US" when LANG is "C"; "fa:fa" lists "fa" once and "zh_CN:" drops its
    // empty entry.
    const LocaleCase cases[] = {
        {std::nullopt, std::nullopt, "fa_IR.UTF-8", {"fa-IR"}, "IR"},
        {std::nullopt, std::nullopt, std::nullopt, {"en"}, "US"},
        {std::nullopt, std::nullopt, "C.UTF-8", {"en"}, "US"},
        {std::nullopt, std::nullopt, "POSIX", {"en"}, "US"},
        {std::nullopt, std::nullopt, "ru", {"ru"}, "US"},
        {std::nullopt, "de_AT.UTF-8", "fa_IR.UTF-8", {"de-AT"}, "AT"},
        {"", "", "tr_TR.UTF-8@euro", {"tr-TR"}, "TR"},
        {"fa:en_US", std::nullopt, "ru_RU.UTF-8", {"fa", "en-US"}, "RU"},
        {"fa:en_US", std::nullopt, "C", {"fa", "en-US"}, "US"},
        {"fa:fa", std::nullopt, std::nullopt, {"fa"}, "US"},
        {"zh_CN:", std::nullopt, std::nullopt, {"zh-CN"}, "CN"},
    };
    for (const auto& c : cases) {
        ScopedEnv language("LANGUAGE", c.language);
        ScopedEnv all("LC_ALL", c.all);
        ScopedEnv lang("LANG", c.lang);
        // Reset after the variables change, so current() reads this row's environment rather than
        // one left from a previous row.
        Device::reset();
        // Printed with a failure; "-" marks an unset variable.
        const std::string label = c.language.value_or("-") + " / " + c.all.value_or("-") + " / " + c.lang.value_or("-");
        EXPECT_EQ(Device::current().preferredLanguages, c.preferred) << label;
        EXPECT_EQ(Device::current().regionCode, c.region) << label;
    }
}

TEST_F(DeviceTest, TestsSetTheirOwnValuesAndResetRestoresTheHosts) {
    ScopedEnv language("LANGUAGE", std::nullopt);
    ScopedEnv all("LC_ALL", std::nullopt);
    // A known host locale, so the host's values after reset can be checked: "en_GB.UTF-8" gives
    // {"en-GB"} and "GB".
    ScopedEnv lang("LANG", "en_GB.UTF-8");
    Device::reset();
    // Taken before setCurrent, to show a later setCurrent leaves values already handed out as they
    // were.
    const DeviceInfo& host = Device::current();

    DeviceInfo phone;
    phone.systemVersion = "16.4";
    phone.machineModel = "iPhone14,5";
    phone.screenScale = 2.0;
    phone.screenSize = {390, 844};
    phone.preferredLanguages = {"fa-IR", "en-US"};
    phone.regionCode = "IR";
    // From here current() answers with the phone's values until the next reset.
    Device::setCurrent(phone);
    EXPECT_EQ(Device::current().systemVersion, "16.4");
    EXPECT_EQ(Device::current().machineModel, "iPhone14,5");
    EXPECT_EQ(Device::current().screenScale, 2.0);
    EXPECT_EQ(Device::current().screenSize, (Size{390, 844}));
    EXPECT_EQ(Device::current().preferredLanguages, (std::vector<std::string>{"fa-IR", "en-US"}));
    EXPECT_EQ(host.preferredLanguages, (std::vector<std::string>{"en-GB"}));  // an earlier reference is untouched

    Device::reset();
    EXPECT_EQ(Device::current().preferredLanguages, (std::vector<std::string>{"en-GB"}));
    EXPECT_EQ(Device::current().regionCode, "GB");
    // The screen scale does not follow from the locale, so only a positive value is required.
    EXPECT_GT(Device::current().screenScale, 0);
}

TEST_F(DeviceTest, HostSystemAndModelAreThoseOfTheMachine) {
    // uname gives the expected values without going through Device.
    utsname host{};
    ASSERT_EQ(uname(&host), 0);
    Device::reset();
    EXPECT_EQ(Device::current().systemName, host.sysname);
    EXPECT_EQ(Device::current().systemVersion, host.release);
    EXPECT_EQ(Device::current().machineModel, host.machine);
}

}  // namespace
