/*
 * Percent-encodes form parameters into a urlencoded body in key order and decodes such a body
 * back. encode escapes each key and value through appendPercentEncoded, turning numbers and
 * Booleans into wire text first. decode splits the body on '&' and '=' and undoes the escapes with
 * percentDecode.
 */
#include "net/FormEncoding.h"

namespace net {

namespace {
// ASCII only, whatever the locale says a letter is.
bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

// Returns -1 for a character that is not a hex digit, which makes percentDecode copy the '%'
// literally.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits just read.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}
}  // namespace

std::string FormEncoding::wireText(const FormValue& value) {
    // A Boolean falls through to the last line, as the variant holds only these three types.
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    return std::get<bool>(value) ? "1" : "0";
}

namespace {
void appendPercentEncoded(std::string& out, std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Unreserved characters go in by the run.
        const std::size_t run = at;
        while (at < text.size() && isUnreserved(static_cast<unsigned char>(text[at]))) ++at;
        out.append(text, run, at - run);
        // A run that reaches the end stops here. Otherwise the byte at 'at' needs escaping, and
        // the loop's increment steps past it.
        if (at == text.size()) break;
        const auto c = static_cast<unsigned char>(text[at]);
        // High nibble, then low nibble: a space (0x20) becomes "%20" and '+' becomes "%2B".
        const char escaped[] = {'%', digits[c >> 4], digits[c & 0x0F]};
        out.append(escaped, 3);
    }
}
}  // namespace

std::string FormEncoding::percentEncode(std::string_view text) {
    std::string out;
    // Worst case: every byte escaped to three characters.
    out.reserve(text.size() * 3);
    appendPercentEncoded(out, text);
    return out;
}

std::string FormEncoding::encode(const FormParameters& parameters) {
    // Room for the plain form and some escapes, so it seldom grows on the way.
    std::size_t plain = 0;
    for (const auto& [key, value] : parameters) {
        const auto* text = std::get_if<std::string>(&value);
        // A non-text value is counted as 20 characters, enough for any int64 in decimal. The 2
        // counts its '=' and '&'.
        plain += key.size() + (text ? text->size() : 20) + 2;
    }
    std::string out;
    // Adds a quarter for escapes, e.g. 40 plain bytes reserve 50.
    out.reserve(plain + plain / 4);
    for (const auto& [key, value] : parameters) {
        if (!out.empty()) out += '&';
        appendPercentEncoded(out, key);
        out += '=';
        if (const auto* text = std::get_if<std::string>(&value))
            appendPercentEncoded(out, *text);  // not copied first
        else
            appendPercentEncoded(out, wireText(value));
    }
    return out;
}

FormParameters FormEncoding::decode(std::string_view body) {
    FormParameters out;
    while (!body.empty()) {
        const size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        // With no '&' left this is the last pair, and the loop ends after it.
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        // Empty pairs, from "&&" or a trailing '&', are skipped.
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        const std::string key = percentDecode(pair.substr(0, eq));
        // A pair without '=' decodes to an empty value.
        const std::string value = eq == std::string_view::npos ? std::string{} : percentDecode(pair.substr(eq + 1));
        // A repeated key keeps its last value, and every value comes back as text, even one that
        // was encoded from a number or Boolean.
        out[key] = value;
    }
    return out;
}

}  // namespace net
