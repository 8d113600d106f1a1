#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The characters a person sees in UTF-8 text (extended grapheme clusters, by
// ICU's character break rules): an emoji with its variation selector, skin
// tone or joined parts, a flag's two letters, a letter with its marks are
// one character each, whatever number of code points make them.
class CharacterBreaks {
public:
    // The byte offset where the last character begins; 0 for empty text.
    static std::size_t lastCharacterStart(const std::string& text);
    // The text's characters, in order.
    static std::vector<std::string> characters(const std::string& text);
    // Where the characters of UTF-16 text begin and end, as code unit
    // offsets (0 and the end included); empty when ICU cannot say.
    static std::vector<std::size_t> boundaries(std::u16string_view text);
};
