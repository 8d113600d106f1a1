#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Main/SearchText.h"

namespace {
// The character boundaries of folded text as ICU's iterator gives them.
std::vector<bool> iteratorBoundaries(const std::u16string& folded) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    EXPECT_TRUE(U_SUCCESS(status));
    std::vector<bool> boundaries(folded.size() + 1, false);
    const icu::UnicodeString text(false, folded.data(), static_cast<int32_t>(folded.size()));
    breaks->setText(text);
    for (int32_t at = breaks->first(); at != icu::BreakIterator::DONE; at = breaks->next()) boundaries[static_cast<std::size_t>(at)] = true;
    return boundaries;
}
}  // namespace

// Names are folded without the break iterator where their characters allow;
// every part of every name must match exactly where whole characters begin
// and end, as the iterator says.
TEST(SearchText, MatchesExactlyOnTheIteratorsCharacterBoundaries) {
    const std::vector<std::string> names{
        "Berlin",
        "Zu\u0308rich",                                      // a letter and its mark
        "\u041c\u043e\u0441\u043a\u0432\u0430",               // Cyrillic
        "\u0645\u06cc\u200c\u0634\u0648\u062f",               // Persian with a zero-width non-joiner
        "\u0915\u094d\u0937\u0947\u0924\u094d\u0930",          // Devanagari with viramas
        "\uc11c\uc6b8",                                      // Hangul syllables (jamo once decomposed)
        "\U00010437\U0001043f",                              // outside the BMP
        "\U0001f1e9\U0001f1ea Flag",                          // regional indicators
        "a\U0001f469\u200d\U0001f4bbb",                      // an emoji sequence joined by ZWJ
        "Line\r\nBreak",                                     // CR LF
        "e\u0301\u0327",                                     // two marks
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::u16string folded = SearchText::fold(name);
        const auto boundaries = iteratorBoundaries(folded);
        const SearchText text(name);
        for (std::size_t from = 0; from < folded.size(); ++from)
            for (std::size_t to = from + 1; to <= folded.size(); ++to) {
                const std::u16string part = folded.substr(from, to - from);
                bool whole = false;
                for (auto at = folded.find(part); at != std::u16string::npos; at = folded.find(part, at + 1))
                    whole = whole || (boundaries[at] && boundaries[at + part.size()]);
                EXPECT_EQ(text.contains(part), whole) << from << ".." << to;
            }
    }
}
