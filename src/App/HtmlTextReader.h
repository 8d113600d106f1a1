#pragma once

#include <string>

#include "foundation/AttributedString.h"

struct _xmlNode;

// Reads an HTML text into styled runs with libxml2's forgiving HTML parser
// (no network, no error output). Adjacent text with the same attributes forms
// one run; line breaks from block elements are added lazily, so the result
// never ends in one.
class HtmlTextReader {
public:
    static AttributedString read(const std::string& html);

private:
    HtmlTextReader() = default;
    void walk(_xmlNode* node, const TextAttributes& attributes);
    void element(_xmlNode* node, TextAttributes attributes);
    void text(const char* content, const TextAttributes& attributes);
    void lineBreak(const TextAttributes& attributes);
    void startBlockLine(const TextAttributes& attributes);
    void emit(const std::string& text, const TextAttributes& attributes);
    void flush();

    AttributedString result_;
    std::string pending_;
    TextAttributes pendingAttributes_;
    bool atLineStart_ = true;
    bool pendingSpace_ = false;
    TextAttributes spaceAttributes_;
    bool needsBlockBreak_ = false;
};
