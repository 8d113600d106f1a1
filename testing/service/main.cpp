// corvel-service: the API stand-in as a command, for the demo and manual runs.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

#include "service/IssuerStandIn.h"
#include "service/ServiceStandIn.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

int usage() {
    std::cerr << "usage: corvel-service [--port N] [--issuer-port N] [--state DIR] [--code CODE] [--tickets FILE]\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    ServiceStandIn::Options options;
    IssuerStandIn::Options issuerOptions;
    std::string code;
    std::string ticketFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--port")
            options.port = std::atoi(argv[++i]);
        else if (arg == "--issuer-port")
            issuerOptions.port = std::atoi(argv[++i]);
        else if (arg == "--state")
            options.stateDir = argv[++i];
        else if (arg == "--code")
            code = argv[++i];
        else if (arg == "--tickets")
            ticketFile = argv[++i];
        else
            return usage();
    }
    ServiceStandIn service(options);
    // The Google-account issuer beside the service, which checks its ID tokens.
    issuerOptions.stateDir = options.stateDir;
    IssuerStandIn issuer(issuerOptions);
    service.catalog().setGoogleIDTokenCheck([&issuer](const std::string& token) { return issuer.emailForIDToken(token); });
    if (!code.empty()) service.catalog().setVerificationCode(code);
    // Each ticket taken, as a JSON line, for the demo to check.
    if (!ticketFile.empty()) service.catalog().tickets().recordTo(ticketFile);
    if (!service.start() || !issuer.start()) {
        std::cerr << "corvel-service: could not start (port in use or state folder not writable)\n";
        return 1;
    }
    std::cout << "base " << service.baseURL() << "\n"
              << "host " << service.host() << "\n"
              << "reserve " << service.reserveHost() << "\n"
              << "google-auth " << issuer.authorizationURL() << "\n"
              << "google-token " << issuer.tokenURL() << "\n"
              << "ca " << service.caFile().string() << std::endl;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!stopRequested) pause();
    issuer.stop();
    service.stop();
    return 0;
}
