/*
 * Tests three text helpers. jsonStringToDictionary parses text into a JSON object and reports
 * failures on standard output. htmlToAttributedString turns a small HTML subset into runs of text
 * carrying bold, italic and link attributes, following HTML's whitespace rules. clockString
 * formats a count of seconds as hours, minutes and seconds. The privacy text, both the bundled and
 * the compiled-in version, is also run through the HTML converter.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "App/R.h"
#include "App/TextHelpers.h"
#include "foundation/StandardOutput.h"

namespace {

TEST(JsonStringToDictionaryTest, GivesObjectsOnlyAndReportsParseErrors) {
    struct Case {
        std::string text;
        std::optional<nlohmann::json> expected;
        size_t outputLines;
    };
    // Valid JSON that is not an object, such as "[1]", gives none without printing anything. Every
    // parse failure prints exactly one line.
    const Case cases[] = {
        {"{}", nlohmann::json::object(), 0},
        {R"({"type":"change_proxy","d":{"p_enable":1,"list":[true,null]}})",
         nlohmann::json{{"type", "change_proxy"}, {"d", {{"p_enable", 1}, {"list", {true, nullptr}}}}}, 0},
        {" \n{\"a\": \"\u00e9\"} ", nlohmann::json{{"a", "\u00e9"}}, 0},
        {"", std::nullopt, 1},  // empty text is a parse error too
        {"[1]", std::nullopt, 0},
        {"abc", std::nullopt, 1},
        {"5", std::nullopt, 1},       // a bare fragment is not accepted
        {"\"text\"", std::nullopt, 1},
        {"{\"a\":1} trailing", std::nullopt, 1},
        {"{\"a\":\"\xff\"}", std::nullopt, 1},  // not UTF-8
        {"{\"a\":1,}", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        StandardOutput::beginCapture();
        auto result = jsonStringToDictionary(c.text);
        auto lines = StandardOutput::endCapture();
        EXPECT_EQ(result, c.expected) << c.text;
        EXPECT_EQ(lines.size(), c.outputLines) << c.text;
        // Each printed report must be a single line with no newline inside it.
        for (const auto& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

std::vector<TextRun> runs(const std::string& html) { return htmlToAttributedString(html).runs(); }

TextAttributes bold() {
    TextAttributes a;
    a.bold = true;
    return a;
}

TextAttributes link(const std::string& href) {
    TextAttributes a;
    a.link = href;
    return a;
}

TEST(HtmlToAttributedStringTest, EmptyOrTextlessInputGivesAnEmptyString) {
    // Comments and the contents of script and style elements are dropped, so none of these inputs
    // yields any text.
    for (const char* html : {"", "   \n ", "<p></p>", "<!-- note -->", "<script>x()</script><style>p{}</style>"})
        EXPECT_TRUE(htmlToAttributedString(html).empty()) << html;
}

TEST(HtmlToAttributedStringTest, StylesBecomeRuns) {
    // The line break and indentation inside the link collapse into one space, and the link's run
    // carries the href as its link.
    EXPECT_EQ(runs("Read our <b>terms</b> and the <a href=\"https://corvelvpn.com/terms\">privacy\n  policy</a>."),
              (std::vector<TextRun>{{"Read our ", {}},
                                    {"terms", bold()},
                                    {" and the ", {}},
                                    {"privacy policy", link("https://corvelvpn.com/terms")},
                                    {".", {}}}));

    TextAttributes boldItalic = bold();
    boldItalic.italic = true;
    TextAttributes italic;
    italic.italic = true;
    // An em nested inside strong combines both styles. b and strong give equal attributes, so the
    // adjacent d and e merge into one run.
    EXPECT_EQ(runs("<strong>a<em>b</em></strong><i>c</i><b>d</b><strong>e</strong>"),
              (std::vector<TextRun>{{"a", bold()}, {"b", boldItalic}, {"c", italic}, {"de", bold()}}));
    // An a element without href adds no link.
    EXPECT_EQ(runs("<a name=\"x\">anchor</a>"), (std::vector<TextRun>{{"anchor", {}}}));
}

TEST(HtmlToAttributedStringTest, LineBreaksAndWhitespaceFollowHtml) {
    struct Case {
        const char* html;
        const char* text;
    };
    // Whitespace runs collapse to one space and are trimmed at the start and end of each line. p
    // and div start a new line, and a br after a closing p leaves a blank line.
    const Case cases[] = {
        {"a<br>b<br><br>c", "a\nb\n\nc"},
        {"  a \t\n  b  ", "a b"},
        {"a <br> b", "a\nb"},
        {"<p>one</p>\n<p>  two   three </p>tail", "one\ntwo three\ntail"},
        {"<p>one</p><br>two", "one\n\ntwo"},
        {"head<div>block</div>", "head\nblock"},
        {"<b>a</b> <i>b</i>", "a b"},
        {"&amp; &lt;x&gt; &eacute;", "& <x> \u00e9"},
        {"x\u00a0\u00a0y", "x\u00a0\u00a0y"},  // no-break spaces stay
        {"<p>unclosed <b>bold", "unclosed bold"},
    };
    for (const auto& c : cases) EXPECT_EQ(htmlToAttributedString(c.html).string(), c.text) << c.html;
}

void expectPrivacyParagraphs(const std::string& source) {
    auto text = htmlToAttributedString(source);
    std::string plain = text.string();
    EXPECT_EQ(plain.find('<'), std::string::npos);
    EXPECT_NE(plain.find(":\n- Device information"), std::string::npos) << plain;
    size_t paragraphs = 0;
    // Each match is stepped past by two characters, so pairs never overlap; three newlines in a
    // row count once.
    for (size_t at = 0; (at = plain.find("\n\n", at)) != std::string::npos; at += 2) ++paragraphs;
    EXPECT_EQ(paragraphs, 2u) << plain;
    ASSERT_GE(text.runs().size(), 2u);
    // The second-to-last run must be the link, so exactly one run follows it.
    const auto& linked = text.runs()[text.runs().size() - 2];
    EXPECT_EQ(linked.text, "privacy policy");
    EXPECT_EQ(linked.attributes.link, "https://corvelvpn.com/privacy");
}

// Both the bundle's English table and the text compiled in for a bundle
// without one link to the privacy page, not the terms.
TEST(HtmlToAttributedStringTest, BuiltInPrivacyTextReadsAsParagraphsWithThePrivacyPolicyLink) {
    // A resource path with no files gives R no table, so its lookup returns the text compiled into
    // the app.
    const Bundle tableless(PropertyDictionary{{"CFBundleDevelopmentRegion", "en"}}, "/nonexistent-bundle");
    const R compiledIn(tableless, {});
    const std::pair<const char*, std::optional<std::string>> sources[] = {
        {"the bundle's table", R::shared().localizable("privacy_text")},
        {"the compiled-in text", compiledIn.localizable("privacy_text")},
    };
    for (const auto& [name, source] : sources) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(source);
        expectPrivacyParagraphs(*source);
    }
}

TEST(ClockStringTest, FormatsHoursMinutesSeconds) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        const char* text;
    };
    // Fractions are dropped rather than rounded, so 3599.999 stays 00:59:59. Negative, NaN and
    // infinite input give zero, and the hours field takes as many digits as it needs.
    const Case cases[] = {
        {0, "00:00:00"},
        {59.9, "00:00:59"},
        {60, "00:01:00"},
        {3599.999, "00:59:59"},
        {3661, "01:01:01"},
        {359999.9, "99:59:59"},
        {360000, "100:00:00"},  // hours never roll over into days
        {-0.5, "00:00:00"},
        {-5, "00:00:00"},
        {-3661, "00:00:00"},
        {std::nan(""), "00:00:00"},
        {infinity, "00:00:00"},
        {-infinity, "00:00:00"},
        {1e300, "2562047788015215:30:07"},  // clamped to the 64-bit range
    };
    // For 1e300, the clamp gives 9223372036854775807 seconds. That is 2562047788015215 hours with
    // 1807 seconds left over, which is 30 minutes and 7 seconds.
    for (const auto& c : cases) EXPECT_EQ(clockString(c.seconds), c.text) << c.seconds;
}

}  // namespace
