// corvel-service: the API stand-in as a command, for the demo and manual runs.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

#include "foundation/CommandLine.h"
#include "service/IssuerStandIn.h"
#include "service/OpenVPNServerProfile.h"
#include "service/ServiceStandIn.h"
#include "service/VLESSServerProfile.h"

namespace {
// The only thing the handler touches; the main loop polls it after each pause.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

const CommandLine::Program program{
    "corvel-service",
    "[--port N] [--issuer-port N] [--state DIR] [--code CODE] [--tickets FILE] [--openvpn DIR] [--vless DIR]",
    "The Corvel service stand-in: an HTTPS server on 127.0.0.1 that speaks the API for tests and the demo,\n"
    "with a Google-account issuer beside it. Prints its addresses and CA file, then serves until SIGINT\n"
    "or SIGTERM. --openvpn names the folder of an OpenVPN server's client profile (corvel-tunnel-lab\n"
    "writes one); without it the OpenVPN locations are not available. --vless names the folder of a\n"
    "VLESS server's profile (corvel-tunnel-lab writes one); without it the VLESS locations are not available."};

int usage(const std::string& reason) { return CommandLine::refuse(program, reason); }
}  // namespace

int main(int argc, char** argv) {
    ServiceStandIn::Options options;
    IssuerStandIn::Options issuerOptions;
    std::string code;
    std::string ticketFile;
    std::string openVPNFolder;
    std::string vlessFolder;
    // Help and version flags are handled before the loop, so they are not refused as unknown
    // options.
    if (auto status = CommandLine::helpOrVersion(program, std::vector<std::string>(argv + 1, argv + argc))) return *status;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so any other word, including a stray value, is refused.
        if (arg != "--port" && arg != "--issuer-port" && arg != "--state" && arg != "--code" && arg != "--tickets" &&
            arg != "--openvpn" && arg != "--vless")
            return usage("unknown option \"" + arg + "\"");
        // An option given last with no value after it.
        if (i + 1 >= argc) return usage(arg + " needs a value");
        // atoi gives 0 for a value that is not a number, and a port of 0 means any free port.
        if (arg == "--port")
            options.port = std::atoi(argv[++i]);
        else if (arg == "--issuer-port")
            issuerOptions.port = std::atoi(argv[++i]);
        else if (arg == "--state")
            options.stateDir = argv[++i];
        else if (arg == "--code")
            code = argv[++i];
        else if (arg == "--openvpn")
            openVPNFolder = argv[++i];
        else if (arg == "--vless")
            vlessFolder = argv[++i];
        else
            ticketFile = argv[++i];
    }
    ServiceStandIn service(options);
    // The Google-account issuer beside the service, which checks its ID tokens.
    issuerOptions.stateDir = options.stateDir;
    // The issuer shares the service's state folder.
    IssuerStandIn issuer(issuerOptions);
    // The check captures the issuer by reference; both objects live until main returns.
    service.catalog().setGoogleIDTokenCheck([&issuer](const std::string& token) { return issuer.emailForIDToken(token); });
    // An empty --code leaves the catalogue's own setting.
    if (!code.empty()) service.catalog().setVerificationCode(code);
    if (!openVPNFolder.empty()) {
        // Profiles are read before anything listens, so a bad folder ends the run with the usage
        // text.
        auto server = OpenVPNServerProfile::read(openVPNFolder);
        if (!server) return usage("no OpenVPN client profile in \"" + openVPNFolder + "\"");
        service.catalog().setOpenVPNServer(std::move(server));
    }
    if (!vlessFolder.empty()) {
        auto server = VLESSServerProfile::read(vlessFolder);
        if (!server) return usage("no VLESS server profile in \"" + vlessFolder + "\"");
        service.catalog().setVLESSServer(std::move(server));
    }
    // Each ticket taken, as a JSON line, for the demo to check.
    if (!ticketFile.empty()) service.catalog().tickets().recordTo(ticketFile);
    // The service starts first; if the issuer then fails, main returns 1 and the destructors run.
    if (!service.start() || !issuer.start()) {
        std::cerr << "corvel-service: could not start (port in use or state folder not writable)\n";
        return 1;
    }
    // One "name value" line per address, which a driver reading the output can parse. endl
    // flushes, so a reader on a pipe sees the lines before the loop below blocks.
    std::cout << "base " << service.baseURL() << "\n"
              << "host " << service.host() << "\n"
              << "reserve " << service.reserveHost() << "\n"
              << "google-auth " << issuer.authorizationURL() << "\n"
              << "google-token " << issuer.tokenURL() << "\n"
              << "ca " << service.caFile().string() << std::endl;
    // The handlers go in only after the addresses are printed; a signal that comes earlier still
    // has its default action.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!stopRequested) pause();
    // The issuer is stopped before the service.
    issuer.stop();
    service.stop();
    return 0;
}
