/*
 * Moves an OpenVPN server profile to and from a folder of files and renders the client
 * configuration. write stores each PEM and secret in its own file named in files, in the same
 * order as the arrays in write and read, plus a "remote" file holding host, port and protocol;
 * read reverses this and refuses a missing or empty file or an unparsable remote line. password
 * derives a user's password as lowercase hex of an HMAC-SHA256.
 */
#include "service/OpenVPNServerProfile.h"
#include "service/PrivateFile.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include <openssl/evp.h>
#include <openssl/hmac.h>


namespace {
const char* const files[] = {"ca.crt", "client.crt", "client.key", "tls-crypt.key", "credential.secret"};

std::optional<std::string> readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

// Lowercase hex, two characters per byte, high nibble first, so a SHA-256 digest always gives 64
// characters.
std::string OpenVPNServerProfile::password(const std::string& secret, const std::string& user) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(user.data()),
         user.size(), digest, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

// Each closing tag follows its PEM directly, so each PEM needs its own trailing newline for the
// tag to start a line.
std::string OpenVPNServerProfile::clientConfiguration() const {
    return "client\ndev tun\nproto " + protocol + "\nremote " + host + " " + std::to_string(port) +
           "\nresolv-retry infinite\nnobind\npersist-key\npersist-tun\nremote-cert-tls server\nauth-user-pass\nverb 3\n"
           "<ca>\n" + certificateAuthority + "</ca>\n<cert>\n" + clientCertificate + "</cert>\n<key>\n" + clientKey +
           "</key>\n<tls-crypt>\n" + tlsCryptKey + "</tls-crypt>\n";
}

bool OpenVPNServerProfile::write(const std::filesystem::path& folder) const {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Errors from making the folder or limiting it to the owner are ignored; a failure then shows
    // up when the files are written.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    // Same order as files: the index pairs each content with its file name.
    const std::string contents[] = {certificateAuthority, clientCertificate, clientKey, tlsCryptKey, credentialSecret};
    for (size_t i = 0; i < std::size(files); ++i)
        if (!PrivateFile::write(folder / files[i], contents[i])) return false;
    return PrivateFile::write(folder / "remote", host + " " + std::to_string(port) + " " + protocol + "\n");
}

std::optional<OpenVPNServerProfile> OpenVPNServerProfile::read(const std::filesystem::path& folder) {
    OpenVPNServerProfile profile;
    std::string* fields[] = {&profile.certificateAuthority, &profile.clientCertificate, &profile.clientKey,
                             &profile.tlsCryptKey, &profile.credentialSecret};
    for (size_t i = 0; i < std::size(files); ++i) {
        auto text = readText(folder / files[i]);
        if (!text || text->empty()) return std::nullopt;
        *fields[i] = std::move(*text);
    }
    auto remote = readText(folder / "remote");
    if (!remote) return std::nullopt;
    std::istringstream words(*remote);
    // The remote line splits on whitespace into host, port and protocol; a non-numeric port fails
    // the read.
    if (!(words >> profile.host >> profile.port >> profile.protocol)) return std::nullopt;
    return profile;
}
