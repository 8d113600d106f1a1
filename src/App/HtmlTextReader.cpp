/*
 * Turns HTML into styled runs with one private reader per call. read parses the document, walk and
 * element go down the tree and carry attributes by value, and text folds white space. emit merges
 * neighbouring text of equal attributes into pending_, and flush moves it into result_. The three
 * flags carry whether output is at a line start, whether a space is waiting and whether a block
 * break is waiting, across text nodes.
 */
#include "App/HtmlTextReader.h"

#include <climits>
#include <memory>
#include <set>
#include <string_view>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

const std::set<std::string_view> blockElements{"p", "div", "li", "ul", "ol", "blockquote",
                                               "h1", "h2", "h3", "h4", "h5", "h6"};
// Their content is never shown.
const std::set<std::string_view> hiddenElements{"head", "title", "script", "style"};

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view nameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// Initialises libxml2 exactly once; the function-local static makes the first call thread-safe.
void ensureParserReady() {
    static const bool ready = [] {
        xmlInitParser();
        return true;
    }();
    (void)ready;
}

}  // namespace

AttributedString HtmlTextReader::read(const std::string& html) {
    // Empty input gives an empty result, and so does input too large for htmlReadMemory's int
    // length.
    if (html.empty() || html.size() > static_cast<size_t>(INT_MAX)) return {};
    ensureParserReady();
    // The unique_ptr frees the parsed document on every return path.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
        &xmlFreeDoc);
    if (!document) return {};
    HtmlTextReader reader;
    reader.walk(xmlDocGetRootElement(document.get()), TextAttributes{});
    // The last run is still held in pending_ until this flush.
    reader.flush();
    return std::move(reader.result_);
}

// Walks a node and its following siblings; node types other than elements, text and CDATA, such as
// comments, are ignored.
void HtmlTextReader::walk(xmlNode* node, const TextAttributes& attributes) {
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE)
            element(node, attributes);
        else if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content)
            text(reinterpret_cast<const char*>(node->content), attributes);
    }
}

// attributes is a copy, so bold, italic, underline or link set here reach only this element's
// descendants.
void HtmlTextReader::element(xmlNode* node, TextAttributes attributes) {
    std::string_view name = nameOf(node);
    if (hiddenElements.contains(name)) return;
    if (name == "br") {
        lineBreak(attributes);
        return;
    }
    if (name == "b" || name == "strong") attributes.bold = true;
    if (name == "i" || name == "em") attributes.italic = true;
    if (name == "u") attributes.underline = true;
    if (name == "a") {
        // xmlGetProp returns a new copy of the value, which must be released with xmlFree once it
        // has been copied out.
        if (xmlChar* href = xmlGetProp(node, BAD_CAST "href")) {
            attributes.link = reinterpret_cast<const char*>(href);
            xmlFree(href);
        }
    }
    bool block = blockElements.contains(name);
    // Asks for a break before and after a block only when the current line has content. The break
    // is written only before the next visible character, so a block at the very end adds none.
    if (block && !atLineStart_) needsBlockBreak_ = true;
    walk(node->children, attributes);
    if (block && !atLineStart_) needsBlockBreak_ = true;
}

// Collapses runs of white space into one pending space. "a  b" gives "a", then " " styled like the
// first spaced text, then "b". A space at a line start is dropped.
void HtmlTextReader::text(const char* content, const TextAttributes& attributes) {
    std::string visible;
    for (const char* c = content; *c; ++c) {
        if (isHtmlSpace(*c)) {
            // A run of spaces shows as one, styled like the text it came from.
            if (!pendingSpace_) spaceAttributes_ = attributes;
            pendingSpace_ = true;
            continue;
        }
        // A waiting block break takes the place of a waiting space; it does not come in addition
        // to it.
        if (needsBlockBreak_ || (pendingSpace_ && !atLineStart_)) {
            emit(visible, attributes);
            visible.clear();
            if (needsBlockBreak_)
                startBlockLine(attributes);
            else
                emit(" ", spaceAttributes_);
        }
        pendingSpace_ = false;
        atLineStart_ = false;
        visible.push_back(*c);
    }
    emit(visible, attributes);
}

// Each br writes a newline, after any waiting block break, so two br in a row leave an empty line.
void HtmlTextReader::lineBreak(const TextAttributes& attributes) {
    startBlockLine(attributes);
    emit("\n", attributes);
    atLineStart_ = true;
    pendingSpace_ = false;
}

// Does nothing unless a block break is waiting, so repeated calls add at most one newline.
void HtmlTextReader::startBlockLine(const TextAttributes& attributes) {
    if (!needsBlockBreak_) return;
    needsBlockBreak_ = false;
    emit("\n", attributes);
    atLineStart_ = true;
    pendingSpace_ = false;
}

// Text is appended to pending_ while its attributes match; a change flushes the held run first.
void HtmlTextReader::emit(const std::string& text, const TextAttributes& attributes) {
    if (text.empty()) return;
    if (!pending_.empty() && attributes != pendingAttributes_) flush();
    pendingAttributes_ = attributes;
    pending_ += text;
}

void HtmlTextReader::flush() {
    if (pending_.empty()) return;
    result_.append(std::move(pending_), pendingAttributes_);
    pending_.clear();
}
