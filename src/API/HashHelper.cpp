/*
 * Builds the request signature from a form. signedText joins the map's pairs as "key=value" with
 * "&", in key order, and then rewrites booleans as 1 and 0. sign runs HMAC-SHA256 over that text
 * with the main or the alternative key and turns the 32-byte MAC into unpadded Base64url. The keys
 * come from the bundle settings "CorvelSignKey" and "CorvelSignKeyAlt". hmacSHA256 keeps keyed
 * contexts for each thread, so signing again with the same key only restarts a context.
 */
#include "API/HashHelper.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/Bundle.h"

namespace {
// A missing setting gives an empty key string instead of failing construction.
std::string buildSetting(const Bundle& bundle, const char* key) { return bundle.infoString(key).value_or(""); }

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement is never scanned again;
    // "a=true&b=true" becomes "a=1&b=1".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// HMAC-SHA256 of text under key. Fetching the algorithm and keying a
// context cost more than signing a form: each thread keeps a keyed context
// per key and starts it afresh for each signature, which keeps the key.
bool hmacSHA256(const std::string& key, const std::string& text, unsigned char* mac, std::size_t* length) {
    using Context = std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)>;
    struct Keyed {
        std::string key;
        Context context;
    };
    // A run signs with two keys; tests with more find the oldest dropped.
    constexpr std::size_t keptKeys = 4;
    // Each thread has its own list, so no context is shared between threads and no lock is needed.
    thread_local std::vector<Keyed> keyed;
    auto found = std::find_if(keyed.begin(), keyed.end(), [&](const Keyed& entry) { return entry.key == key; });
    EVP_MAC_CTX* context = nullptr;
    if (found != keyed.end()) {
        context = found->context.get();
        if (!EVP_MAC_init(context, nullptr, 0, nullptr)) return false;
    } else {
        // The fetch runs once for the process; if it fails, hmac stays null and every key not yet
        // cached fails below.
        static EVP_MAC* hmac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);  // used to the process's end
        Context made(hmac ? EVP_MAC_CTX_new(hmac) : nullptr, &EVP_MAC_CTX_free);
        char digest[] = OSSL_DIGEST_NAME_SHA2_256;
        const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
        // The function returns before anything is stored, so a key that failed here is tried again
        // on the next call.
        if (!made || !EVP_MAC_init(made.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(), parameters))
            return false;
        // A hit does not reorder the list, so a fifth key drops the earliest added, not the least
        // recently used.
        if (keyed.size() == keptKeys) keyed.erase(keyed.begin());
        // The raw pointer is taken before the move; moving the unique_ptr does not move the
        // context, so it stays valid even if push_back reallocates.
        context = made.get();
        keyed.push_back(Keyed{key, std::move(made)});
    }
    // mac must hold EVP_MAX_MD_SIZE bytes; for SHA-256, length is set to 32.
    return EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(text.data()), text.size()) &&
           EVP_MAC_final(context, mac, length, EVP_MAX_MD_SIZE);
}

void appendPlainText(std::string& out, const net::FormValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        out += *text;
    else if (const auto* number = std::get_if<std::int64_t>(&value))
        out += std::to_string(*number);
    else
        out += std::get<bool>(value) ? "true" : "false";
}
}  // namespace

// Delegates through the private Bundle constructor so both keys are read from the main bundle.
HashHelper::HashHelper() : HashHelper(Bundle::main()) {}

HashHelper::HashHelper(const Bundle& bundle)
    : HashHelper(buildSetting(bundle, "CorvelSignKey"), buildSetting(bundle, "CorvelSignKeyAlt")) {}

HashHelper::HashHelper(std::string secretKey, std::string secretAltKey)
    : secretKey_(std::move(secretKey)), secretAltKey_(std::move(secretAltKey)) {}

std::string HashHelper::signedText(const net::FormParameters& params) {
    std::string text;
    for (const auto& [key, value] : params) {  // std::map: byte order of keys
        // "&" goes only between pairs, so an empty form signs the empty text.
        if (!text.empty()) text += '&';
        text += key;
        text += '=';
        appendPlainText(text, value);
    }
    // The replacement covers the whole text, keys and text values included: a value "untrue" is
    // signed as "un1".
    replaceAll(text, "true", "1");
    replaceAll(text, "false", "0");
    return text;
}

std::string HashHelper::sign(const net::FormParameters& params, bool alt) const {
    const std::string text = signedText(params);
    const std::string& key = alt ? secretAltKey_ : secretKey_;
    unsigned char mac[EVP_MAX_MD_SIZE];
    std::size_t macLength = 0;
    // If signing fails, the caller gets an empty signature.
    if (!hmacSHA256(key, text, mac, &macLength)) return "";

    // 32 MAC bytes encode to 44 characters plus the terminator EVP_EncodeBlock writes, so 64 bytes
    // are enough.
    unsigned char base64[64];
    const int length = EVP_EncodeBlock(base64, mac, static_cast<int>(macLength));
    std::string signature(reinterpret_cast<const char*>(base64), static_cast<size_t>(length));
    for (char& c : signature) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    // 32 bytes leave exactly one "=" of padding, and dropping it leaves 43 characters.
    if (!signature.empty() && signature.back() == '=') signature.pop_back();
    return signature;
}
