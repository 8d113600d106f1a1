/*
 * Converts between bytes and unpadded base64url text around OpenSSL's standard block coder: encode
 * drops the '=' padding and turns '+' and '/' into '-' and '_', decode turns them back and
 * restores the padding.
 */
#include "googlesignin/Base64URL.h"

#include <openssl/evp.h>

namespace Base64URL {

std::string encode(std::string_view bytes) {
    // Room for each four-character group plus the NUL the encoder writes: 5 bytes take 4*2+1 = 9,
    // of which 8 are written and one '=' is later dropped.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    // A length of 4k+1 comes from no byte count, since a last group carries at least two
    // characters.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string standard;
    standard.reserve(text.size() + 3);
    for (char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!plain && c != '-' && c != '_') return std::nullopt;
        standard += c == '-' ? '+' : c == '_' ? '/' : c;
    }
    // For example 10 characters take 2 '='; the 12 decode to 9 bytes, 2 of them from padding,
    // leaving 7.
    const size_t padding = (4 - standard.size() % 4) % 4;
    standard.append(padding, '=');
    std::string out(standard.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(standard.data()), static_cast<int>(standard.size()));
    if (written < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    out.resize(static_cast<size_t>(written) - padding);
    return out;
}

}  // namespace Base64URL
