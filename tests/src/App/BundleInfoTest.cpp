#include <gtest/gtest.h>

#include "App/BundleInfo.h"

namespace {

const std::string warning = BundleInfo::missingValue;

Bundle bundleWith(std::optional<PropertyDictionary> info) { return Bundle(std::move(info), "/nonexistent"); }

TEST(BundleInfoTest, WarningSignIsU26A0FollowedByUFE0F) { EXPECT_EQ(warning, "\u26A0\uFE0F"); }

TEST(BundleInfoTest, InfoStringAnswersTextValuesAndWarnsOtherwise) {
    struct Case {
        const char* name;
        std::optional<PropertyDictionary> info;
        std::string expected;
    };
    // Padding and the empty string come back exactly as stored, so the reader neither trims text
    // nor treats empty text as missing.
    const Case cases[] = {
        {"no info values", std::nullopt, warning},
        {"key absent", PropertyDictionary{{"Other", "x"}}, warning},
        {"number", PropertyDictionary{{"CFBundleVersion", 42}}, warning},
        {"boolean", PropertyDictionary{{"CFBundleVersion", true}}, warning},
        {"array of text", PropertyDictionary{{"CFBundleVersion", PropertyArray{"1"}}}, warning},
        {"text", PropertyDictionary{{"CFBundleVersion", "  7 "}}, "  7 "},
        {"empty text", PropertyDictionary{{"CFBundleVersion", ""}}, ""},
    };
    for (const auto& c : cases) {
        Bundle bundle = bundleWith(c.info);
        EXPECT_EQ(BundleInfo::infoString(bundle, "CFBundleVersion"), c.expected) << c.name;
        // buildNumber reads the same CFBundleVersion key, so it matches infoString in every case.
        EXPECT_EQ(BundleInfo::buildNumber(bundle), c.expected) << c.name;
    }
}

TEST(BundleInfoTest, AccessorsReadTheirKeys) {
    Bundle bundle = bundleWith(PropertyDictionary{
        {"CFBundleName", "name"},
        {"CFBundleDisplayName", "display"},
        {"CFBundleDevelopmentRegion", "en"},
        {"CFBundleIdentifier", "id"},
        {"CFBundleVersion", "12"},
    });
    EXPECT_EQ(BundleInfo::appName(bundle), "name");
    EXPECT_EQ(BundleInfo::displayName(bundle), "display");
    EXPECT_EQ(BundleInfo::developmentRegion(bundle), "en");
    EXPECT_EQ(BundleInfo::identifierString(bundle), "id");
    EXPECT_EQ(BundleInfo::buildNumber(bundle), "12");
    // The app version is sent to the service and shown; absent, it shows the warning.
    EXPECT_EQ(BundleInfo::versionNumber(bundle), warning);
    EXPECT_EQ(BundleInfo::copyrightText(bundle), warning);
}

TEST(BundleInfoTest, CopyrightTurnsDoubleBackslashNIntoLineBreaks) {
    struct Case {
        std::string stored;
        std::string expected;
    };
    // The stored texts are C++ literals. The first is A, two backslashes, n, B, which becomes A, a
    // line break, B. Two backslashes with no n after them are left as they are.
    const Case cases[] = {
        {"A\\\\nB", "A\nB"},
        {"A\\nB", "A\\nB"},              // one backslash stays as it is
        {"A\\\\\\nB", "A\\\nB"},          // three backslashes: the last two and "n" match
        {"\\\\n\\\\nA\\\\n", "\n\nA\n"},
        {"\\\\", "\\\\"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        Bundle bundle = bundleWith(PropertyDictionary{{"NSHumanReadableCopyright", c.stored}});
        EXPECT_EQ(BundleInfo::copyrightText(bundle), c.expected) << c.stored;
    }
}

TEST(BundleInfoTest, MainBundleCarriesTheBuildsInfoValues) {
    const Bundle& main = Bundle::main();
    EXPECT_NE(BundleInfo::versionNumber(main), warning);
    EXPECT_NE(BundleInfo::buildNumber(main), warning);
    EXPECT_EQ(BundleInfo::identifierString(main), "qalm.zuraruvov.team");
    std::string copyright = BundleInfo::copyrightText(main);
    EXPECT_NE(copyright.find('\n'), std::string::npos) << copyright;
    EXPECT_EQ(copyright.find('\\'), std::string::npos) << copyright;
}

}  // namespace
