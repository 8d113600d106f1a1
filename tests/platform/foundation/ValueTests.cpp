// Small value types: dates, UUIDs and attributed text.
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "foundation/AttributedString.h"
#include "foundation/Date.h"
#include "foundation/UUID.h"

namespace {

// The text is UTC whole seconds with +0000; fractions are floored, so -0.5 falls into the second
// before zero, not onto zero.
TEST(Date, DescriptionIsTheDefaultUTCForm) {
    const std::pair<double, const char*> cases[] = {
        {1714558830.0, "2024-05-01 10:20:30 +0000"},
        {1714558830.999, "2024-05-01 10:20:30 +0000"},  // fractions are dropped
        {0, "1970-01-01 00:00:00 +0000"},
        {-0.5, "1969-12-31 23:59:59 +0000"},
        {951782400, "2000-02-29 00:00:00 +0000"},
        {4102444799, "2099-12-31 23:59:59 +0000"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(Date{seconds}.description(), text) << seconds;
}

TEST(Date, IntervalsAndOrder) {
    const Date start{1000};
    // addingTimeInterval returns a new Date; timeIntervalSince is signed, negative when its
    // argument is the later date.
    const Date later = start.addingTimeInterval(90.5);
    EXPECT_DOUBLE_EQ(later.timeIntervalSince(start), 90.5);
    EXPECT_DOUBLE_EQ(start.timeIntervalSince(later), -90.5);
    EXPECT_LT(start, later);
    EXPECT_EQ(start, Date{1000});
}

TEST(UUID, MakesTheStandardUpperCaseForm) {
    // Version 4 form: upper-case hex, with the third group starting with 4 and the fourth with 8,
    // 9, A or B.
    const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string uuid = UUID::make();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        EXPECT_TRUE(UUID::isValid(uuid));
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(UUID, Validity) {
    EXPECT_TRUE(UUID::isValid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    // isValid takes lower case too, though make() writes upper case.
    EXPECT_TRUE(UUID::isValid("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    EXPECT_FALSE(UUID::isValid(""));
    // Rejected here and below: no hyphens, a digit short, a digit over, a non-hex letter, and a
    // plus in place of a hyphen.
    EXPECT_FALSE(UUID::isValid("E621E1F8C36C495A93FC0C247A3E6E5F"));
    EXPECT_FALSE(UUID::isValid("E621E1F8-C36C-495A-93FC-0C247A3E6E5"));
    EXPECT_FALSE(UUID::isValid("E621E1F8-C36C-495A-93FC-0C247A3E6E5FF"));
    EXPECT_FALSE(UUID::isValid("G621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_FALSE(UUID::isValid("E621E1F8-C36C-495A+93FC-0C247A3E6E5F"));
}

TEST(AttributedString, RunsCarryTheirAttributes) {
    TextAttributes bold;
    bold.bold = true;
    bold.fontName = "Inter";
    bold.fontSize = 14;
    TextAttributes link;
    link.link = "https://example.invalid/terms";
    link.foregroundColor = RGBA{0, 0.5, 1, 1};
    link.underline = true;

    // Three attribute sets make three runs; the first run has default attributes, so its bold is
    // false.
    AttributedString text("Read the ");
    text.append("terms", link);
    text.append(" now", bold);
    EXPECT_EQ(text.string(), "Read the terms now");
    ASSERT_EQ(text.runs().size(), 3u);
    EXPECT_EQ(text.runs()[1].attributes.link, "https://example.invalid/terms");
    EXPECT_EQ(text.runs()[2].attributes.fontSize, 14.0);
    EXPECT_FALSE(text.runs()[0].attributes.bold);
}

TEST(AttributedString, NeighbouringRunsWithEqualAttributesAreOne) {
    AttributedString built;
    // Appends with default attributes merge into one run and an empty append adds none, so built
    // equals a string made at once.
    built.append("Hello, ");
    built.append("world");
    built.append("");
    EXPECT_EQ(built, AttributedString("Hello, world"));
    EXPECT_EQ(built.runs().size(), 1u);
    EXPECT_TRUE(AttributedString("").empty());
    EXPECT_TRUE(AttributedString().empty());
}

TEST(AttributedString, AppendingAnother) {
    TextAttributes italic;
    italic.italic = true;
    AttributedString first("a");
    AttributedString second("b", italic);
    // second holds italic b then default c; once appended, first has runs a, b and c, and c cannot
    // merge with a across b.
    second.append("c");
    first.append(second);
    EXPECT_EQ(first.string(), "abc");
    EXPECT_EQ(first.runs().size(), 3u);
    // Appending a string to itself is allowed; only the doubled text is checked.
    first.append(first);
    EXPECT_EQ(first.string(), "abcabc");
}

TEST(AttributedString, LengthCountsUnicodeScalars) {
    EXPECT_EQ(AttributedString("abc").length(), 3u);
    // Scalars, not bytes: four Arabic-script letters take eight bytes, and a four-byte UTF-8
    // sequence plus '!' counts as two.
    EXPECT_EQ(AttributedString("سلام").length(), 4u);
    EXPECT_EQ(AttributedString("\xF0\x9F\x9A\x80!").length(), 2u);
    AttributedString mixed("é");
    TextAttributes bold;
    bold.bold = true;
    mixed.append("中文", bold);
    // The count spans runs: one scalar in the plain run and two in the bold one.
    EXPECT_EQ(mixed.length(), 3u);
}

TEST(AttributedString, WholeRangeAttributes) {
    TextAttributes bold;
    bold.bold = true;
    AttributedString text("one ");
    text.append("two", bold);
    // The callback is applied to every run's attributes, so both runs end up centred with line
    // spacing 4.
    text.updateAttributes([](TextAttributes& attributes) {
        attributes.alignment = TextAlignment::center;
        attributes.lineSpacing = 4;
    });
    for (const auto& run : text.runs()) {
        EXPECT_EQ(run.attributes.alignment, TextAlignment::center);
        EXPECT_EQ(run.attributes.lineSpacing, 4.0);
    }
}

}  // namespace
