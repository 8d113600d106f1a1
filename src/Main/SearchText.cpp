#include "Main/SearchText.h"

#include <algorithm>
#include <memory>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "uikit/CharacterBreaks.h"

namespace {
// A frozen set, which any thread may read; none when ICU cannot make it.
std::unique_ptr<const icu::UnicodeSet> frozenSet(const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto set = std::make_unique<icu::UnicodeSet>(icu::UnicodeString(pattern), status);
    if (U_FAILURE(status)) return nullptr;
    set->freeze();
    return set;
}

// Characters that stand alone, and marks that join the character before;
// a virama is left out, since newer break rules join an Indic consonant to it.
const icu::UnicodeSet* ordinaryCharacters() {
    static const auto set = frozenSet(u"[\\p{Grapheme_Cluster_Break=Other}]");
    return set.get();
}
const icu::UnicodeSet* joiningMarks() {
    static const auto set = frozenSet(u"[[\\p{Grapheme_Cluster_Break=Extend}]-[\\p{ccc=9}]]");
    return set.get();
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

SearchText::SearchText(std::string_view utf8) {
    // ASCII letters fold to ASCII, and only CR LF holds two of them together
    // as one character: such a name needs no ICU.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; })) {
        folded_.reserve(utf8.size());
        for (char c : utf8) folded_.push_back(static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        return;
    }
    folded_ = fold(utf8);
    if (simpleBoundaries()) return;
    // Without an iterator no position counts as a boundary, so nothing matches
    // rather than matching half a character.
    boundaries_.assign(folded_.size() + 1, false);
    for (const std::size_t at : CharacterBreaks::boundaries(folded_)) boundaries_[at] = true;
}

bool SearchText::simpleBoundaries() {
    // Most names hold only characters that stand alone and marks that join
    // the one before. Between those the break rules come down to one: no
    // boundary before a mark.
    const icu::UnicodeSet* ordinary = ordinaryCharacters();
    const icu::UnicodeSet* marks = joiningMarks();
    if (!ordinary || !marks) return false;
    boundaries_.assign(folded_.size() + 1, false);
    bool everyUnit = true;
    const auto length = static_cast<int32_t>(folded_.size());
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c;
        U16_NEXT(folded_.data(), at, length, c);
        if (ordinary->contains(c)) {
            boundaries_[static_cast<std::size_t>(start)] = true;
            everyUnit = everyUnit && at - start == 1;
        } else if (marks->contains(c)) {
            everyUnit = false;
        } else {
            return false;
        }
    }
    boundaries_.back() = true;
    if (everyUnit) boundaries_.clear();
    return true;
}

bool SearchText::contains(std::u16string_view pattern) const {
    if (pattern.empty()) return false;
    const std::u16string_view text(folded_);
    for (auto at = text.find(pattern); at != std::u16string_view::npos; at = text.find(pattern, at + 1))
        if (boundaries_.empty() || (boundaries_[at] && boundaries_[at + pattern.size()])) return true;
    return false;
}
