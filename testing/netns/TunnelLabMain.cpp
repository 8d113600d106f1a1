// corvel-tunnel-lab: a real OpenVPN server in network namespaces of its own,
// for the demo and manual runs; the server's credential check; a GET made
// from inside a namespace.
#include <openssl/crypto.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "foundation/CommandLine.h"
#include "netns/HttpProbe.h"
#include "netns/OpenVPNLab.h"
#include "netns/VLESSLab.h"

namespace {
// The usage text that helpOrVersion prints and refuse falls back on.
const CommandLine::Program program{
    "corvel-tunnel-lab", "FOLDER | fetch NETNS ADDRESS PORT | verify SECRET-FILE CREDENTIALS-FILE",
    "With FOLDER: makes a client and a server network namespace joined by a veth (198.51.100.0/24), runs\n"
    "Debian's openvpn as a server in the server one with an HTTP host only its tunnel reaches\n"
    "(http://192.0.2.1:8080/), and Debian's v2ray as a VLESS server with a host only it reaches\n"
    "(http://203.0.113.1:8080/); writes the profiles for corvel-service --openvpn and --vless into\n"
    "FOLDER/profile and FOLDER/vless-profile, prints \"client NAME\", \"profile DIR\", \"inside URL\",\n"
    "\"vless DIR\", \"vless-inside URL\" and \"ready\", and keeps all of it until SIGINT or SIGTERM. Needs root.\n"
    "fetch prints what ADDRESS:PORT answers to a GET made inside NETNS (exit 1 when it cannot be reached);\n"
    "verify is the server's check of a user's password."};

std::string readAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The server hands the user name and password in a file, one a line.
int verify(const std::string& secretFile, const std::string& credentialsFile) {
    // Exit status 0 accepts the user and 1 refuses, including when the file lacks two lines.
    std::ifstream credentials(credentialsFile);
    std::string user, password;
    if (!std::getline(credentials, user) || !std::getline(credentials, password)) return 1;
    const auto expected = OpenVPNServerProfile::password(readAll(secretFile), user);
    // The sizes are compared first because CRYPTO_memcmp needs equal lengths; the bytes are then
    // compared in constant time, so the timing does not show how much of the password matched.
    const bool equal = expected.size() == password.size() &&
                       CRYPTO_memcmp(expected.data(), password.data(), expected.size()) == 0;
    return equal ? 0 : 1;
}

int fetch(const std::string& netns, const std::string& address, const std::string& port) {
    auto body = HttpProbe::get(netns, address, std::atoi(port.c_str()));
    if (!body) {
        std::cerr << "corvel-tunnel-lab: " << address << ":" << port << " cannot be reached from " << netns << "\n";
        return 1;
    }
    // std::endl flushes, so a reader of the pipe gets the body at once.
    std::cout << *body << std::endl;
    return 0;
}

int serve(const std::filesystem::path& folder) {
    // Taken by sigwait alone, from before any thread starts.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Set on the main thread before the labs start any threads, so every thread inherits the mask
    // and SIGINT and SIGTERM go only to sigwait below.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::string why;
    // The program's own path; read_symlink leaves it empty when it fails.
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    auto lab = OpenVPNLab::make(folder, self, &why);
    if (!lab) {
        std::cerr << "corvel-tunnel-lab: " << why << std::endl;
        return 1;
    }
    const auto profile = folder / "profile";
    if (!lab->profile().write(profile)) {
        std::cerr << "corvel-tunnel-lab: the client profile could not be written into " << profile << std::endl;
        return 1;
    }
    // The VLESS server beside it, in the same namespaces, so one client reaches both.
    auto vless = VLESSLab::make(lab->namespaces(), folder / "vless", &why);
    const auto vlessProfile = folder / "vless-profile";
    // The VLESS profile is written only when the lab was made, so the message below says which
    // step failed.
    if (!vless || !vless->profile().write(vlessProfile)) {
        std::cerr << "corvel-tunnel-lab: " << (vless ? "the VLESS profile could not be written" : why) << std::endl;
        return 1;
    }
    // "ready" comes last, so a reader that waits for it knows every other line and every server is
    // already there.
    std::cout << "client " << lab->client() << "\n"
              << "profile " << profile.string() << "\n"
              << "inside http://" << OpenVPNLab::insideAddress << ":" << OpenVPNLab::httpPort << "/\n"
              << "vless " << vlessProfile.string() << "\n"
              << "vless-inside http://" << VLESSLab::insideAddress << ":" << VLESSLab::httpPort << "/\n"
              << "ready" << std::endl;
    int received = 0;
    // Returning after the signal destroys vless before lab, its reverse declaration order, so the
    // VLESS lab ends while the namespaces it refers to still exist.
    sigwait(&stop, &received);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (auto status = CommandLine::helpOrVersion(program, arguments)) return *status;
    if (arguments.size() == 4 && arguments[0] == "fetch") return fetch(arguments[1], arguments[2], arguments[3]);
    if (arguments.size() == 3 && arguments[0] == "verify") return verify(arguments[1], arguments[2]);
    // A single word counts as the folder unless it is a mode name, so a bare "fetch" or "verify"
    // is refused as unexpected.
    if (arguments.size() == 1 && arguments[0] != "fetch" && arguments[0] != "verify") return serve(arguments[0]);
    return CommandLine::refuse(program, arguments.empty() ? "a folder is needed" : "unexpected arguments");
}
