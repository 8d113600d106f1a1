#include "Main/SearchText.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace {
// Character (extended grapheme cluster) breaks; one iterator per thread, since
// building one costs far more than using it.
icu::BreakIterator* characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return iterator.get();
}
}  // namespace

std::u16string SearchText::fold(std::string_view utf8) {
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The root locale: the same mapping whatever the app or device language.
    text.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString decomposed = nfd->normalize(text, status);
    if (U_FAILURE(status)) return {};
    return std::u16string(decomposed.getBuffer(), static_cast<std::size_t>(decomposed.length()));
}

SearchText::SearchText(std::string_view utf8) : folded_(fold(utf8)), boundaries_(folded_.size() + 1, false) {
    // Without an iterator no position counts as a boundary, so nothing matches
    // rather than matching half a character.
    icu::BreakIterator* breaks = characterBreaks();
    if (!breaks) return;
    const icu::UnicodeString alias(false, folded_.data(), static_cast<int32_t>(folded_.size()));
    breaks->setText(alias);
    for (int32_t at = breaks->first(); at != icu::BreakIterator::DONE; at = breaks->next())
        boundaries_[static_cast<std::size_t>(at)] = true;
}

bool SearchText::contains(std::u16string_view pattern) const {
    if (pattern.empty()) return false;
    const std::u16string_view text(folded_);
    for (auto at = text.find(pattern); at != std::u16string_view::npos; at = text.find(pattern, at + 1))
        if (boundaries_[at] && boundaries_[at + pattern.size()]) return true;
    return false;
}
