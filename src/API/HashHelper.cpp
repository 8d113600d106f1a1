#include "API/HashHelper.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "foundation/Bundle.h"

namespace {
std::string buildSetting(const char* key) {
    auto value = Bundle::main().object(key);
    return value ? value->asString().value_or("") : "";
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string plainText(const net::FormValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    return std::get<bool>(value) ? "true" : "false";
}
}  // namespace

HashHelper::HashHelper() : HashHelper(buildSetting("CorvelSignKey"), buildSetting("CorvelSignKeyAlt")) {}

HashHelper::HashHelper(std::string secretKey, std::string secretAltKey)
    : secretKey_(std::move(secretKey)), secretAltKey_(std::move(secretAltKey)) {}

std::string HashHelper::signedText(const net::FormParameters& params) {
    std::string text;
    for (const auto& [key, value] : params) {  // std::map: byte order of keys
        if (!text.empty()) text += '&';
        text += key + "=" + plainText(value);
    }
    replaceAll(text, "true", "1");
    replaceAll(text, "false", "0");
    return text;
}

std::string HashHelper::sign(const net::FormParameters& params, bool alt) const {
    const std::string text = signedText(params);
    const std::string& key = alt ? secretAltKey_ : secretKey_;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &macLength);

    unsigned char base64[64];
    const int length = EVP_EncodeBlock(base64, mac, static_cast<int>(macLength));
    std::string signature(reinterpret_cast<const char*>(base64), static_cast<size_t>(length));
    for (char& c : signature) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    if (!signature.empty() && signature.back() == '=') signature.pop_back();
    return signature;
}
