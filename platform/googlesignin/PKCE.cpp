/*
 * Builds the S256 proof key: OpenSSL's RAND_bytes supplies the random bytes, SHA-256 digests the
 * verifier text, and both values are Base64url-encoded without padding.
 */
#include "googlesignin/PKCE.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "googlesignin/Base64URL.h"

std::optional<PKCE> PKCE::make() {
    // 32 bytes encode to 43 characters: 256 bits over 6 bits each rounds up to 43, with no
    // padding.
    auto verifier = randomText(32);
    if (!verifier) return std::nullopt;
    return PKCE{*verifier, challengeFor(*verifier)};
}

std::string PKCE::challengeFor(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    return Base64URL::encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::optional<std::string> PKCE::randomText(size_t bytes) {
    std::string random(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), static_cast<int>(bytes)) != 1) return std::nullopt;
    return Base64URL::encode(random);
}
