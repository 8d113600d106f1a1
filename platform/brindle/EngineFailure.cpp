/*
 * Turns the engine's log verdict and the probe's failure reason into one sentence a person can act
 * on. isVerdict picks out the engine line that checkFailed later reads. checkFailed tries the
 * verdict's kinds in a fixed order: certificate, TLS, unreachable, refused id. The first match
 * wins; otherwise it falls back to keywords in the probe's own reason. notRun covers an engine
 * that could not be executed at all.
 */
#include "brindle/EngineFailure.h"

#include <cerrno>
#include <cstring>

namespace {
bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The innermost cause of a verdict, the part after its last " > ".
std::string cause(const std::string& verdict) {
    // Example: "a > b > c" gives "c"; a verdict without " > " is returned whole.
    const auto last = verdict.rfind(" > ");
    return last == std::string::npos ? verdict : verdict.substr(last + 3);
}

// The failed dial ("dial tcp 198.51.100.1:8444: connect: connection refused"),
// from "[dial tcp 198.51.100.1:8444: connect: connection refused] > ..."; an
// IPv6 address brings brackets of its own ("[dial tcp [::1]:8443: ...]").
std::string dialReason(const std::string& verdict) {
    const auto dial = verdict.find("dial ");
    if (dial == std::string::npos) return cause(verdict);
    // A closing bracket followed by a space ends the dial part. An IPv6 address's own bracket is
    // followed by a colon, so "[dial tcp [::1]:8443: connect: refused] > x" still yields "dial tcp
    // [::1]:8443: connect: refused". With no "] " the rest of the verdict from "dial " is kept.
    const auto end = verdict.find("] ", dial);
    return verdict.substr(dial, end == std::string::npos ? std::string::npos : end - dial);
}
}  // namespace

bool EngineFailure::isVerdict(const std::string& line) { return has(line, "failed to process outbound traffic"); }

std::string EngineFailure::checkFailed(const std::string& server, const std::optional<std::string>& verdict,
                                       const std::string& checkFailure) {
    const std::string start = "The server " + server + " ";
    if (verdict) {
        // A verdict holding both a certificate word and "tls:" is reported as a certificate
        // failure, because the first test that matches returns.
        if (has(*verdict, "x509:") || has(*verdict, "certificate"))
            return start + "failed the certificate check: its certificate is not one the profile trusts (" +
                   cause(*verdict) + ").";
        if (has(*verdict, "tls:")) return start + "did not complete TLS (" + cause(*verdict) + ").";
        if (has(*verdict, "failed to find an available destination") || has(*verdict, "dial "))
            return start + "cannot be reached (" + dialReason(*verdict) + ").";
        // A VLESS server says nothing to an id it does not know: it closes the connection.
        if (has(*verdict, "failed to decode response header") || has(*verdict, "failed to read response"))
            return start + "refused the profile's id: it closed the connection without an answer (" +
                   cause(*verdict) + ").";
    }
    // Without a matching verdict, the probe's own reason decides: EngineProbe's redirect failures
    // hold "the redirect" and its timeout holds "in time".
    if (has(checkFailure, "the redirect"))
        return "The firewall's redirect does not carry the device's traffic to the engine (" + checkFailure + ").";
    if (has(checkFailure, "in time")) return start + "cannot be reached: " + checkFailure + ".";
    return start + "did not carry the tunnel (" + checkFailure + ")" +
           (verdict ? "; the engine said: " + cause(*verdict) : std::string()) + ".";
}

std::string EngineFailure::notRun(const std::filesystem::path& executable, int error) {
    if (error == ENOENT)
        return "The VLESS tunnel needs Debian's v2ray (4.34), which is not installed (" + executable.string() +
               " does not exist).";
    return "The engine " + executable.string() + " could not be run (" + std::strerror(error) + ").";
}
