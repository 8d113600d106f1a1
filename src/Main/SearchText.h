#pragma once

#include <string>
#include <string_view>
#include <vector>

// A name prepared for the location search. The text is lower-cased with the
// full Unicode mapping and put in canonical decomposition, so canonically
// equivalent spellings (a precomposed letter and its decomposed form) become
// the same code units; its character boundaries are kept so that a match can
// be held to whole characters and never splits a mark from its letter.
class SearchText {
public:
    explicit SearchText(std::string_view utf8);

    // The folded form of a search pattern, as contains expects it. Ill-formed
    // UTF-8 folds to U+FFFD.
    static std::u16string fold(std::string_view utf8);

    // True when pattern (a folded form) occurs in the text beginning and ending
    // on character boundaries. An empty pattern matches nothing.
    bool contains(std::u16string_view pattern) const;

private:
    // Fills boundaries_ for the common kinds of text; false for the others.
    bool simpleBoundaries();

    std::u16string folded_;
    // One per code unit position, end included; empty when every position is
    // one (as in ASCII text without a CR, which most names are).
    std::vector<bool> boundaries_;
};
