#pragma once

#include <string_view>

// True when bytes are well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUTF8(std::string_view bytes);
