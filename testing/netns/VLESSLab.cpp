/*
 * Brings up a VLESS server lab in the server namespace of an existing namespace pair. start()
 * first routes the hidden network from the client side, puts its addresses on the server's
 * loopback and adds refusing firewall rules. It then makes a fresh lowercase id, a run-only CA
 * with a TLS certificate, and a v2ray configuration of three inbounds. Finally it starts v2ray and
 * an HTTP host on the inside address. The profile and CA PEM it leaves behind are what clients are
 * handed, and fetchInside() checks reachability from the client namespace.
 */
#include "netns/VLESSLab.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "foundation/UUID.h"
#include "netns/HttpProbe.h"
#include "service/CertificateSigning.h"
#include "service/PrivateFile.h"

std::unique_ptr<VLESSLab> VLESSLab::make(NetworkNamespaces& namespaces, const std::filesystem::path& folder,
                                         std::string* why) {
    // Checked before anything is changed in the namespaces, so a missing v2ray leaves them
    // untouched.
    if (Subprocess::systemProgram("v2ray").empty()) {
        if (why) *why = "Debian's v2ray is not installed";
        return nullptr;
    }
    std::unique_ptr<VLESSLab> lab(new VLESSLab(namespaces));
    if (!lab->start(folder, why)) return nullptr;
    return lab;
}

bool VLESSLab::start(const std::filesystem::path& folder, std::string* why) {
    auto failed = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    using Side = NetworkNamespaces::Side;
    const std::string network = behind;
    // Each step runs only if the previous one succeeded, so the first failure stops the chain and
    // later steps are not tried.
    const bool routed =
        namespaces_.run(Side::client, {"ip", "route", "add", network, "via", NetworkNamespaces::serverAddress})
            .succeeded() &&
        namespaces_.run(Side::server, {"ip", "addr", "add", std::string(insideAddress) + "/32", "dev", "lo"}).succeeded() &&
        namespaces_.run(Side::server, {"ip", "addr", "add", std::string(dnsAddress) + "/32", "dev", "lo"}).succeeded() &&
        // Refused, not dropped, so "cannot be reached" is known at once.
        namespaces_
            .run(Side::server, {"nft", "-f", "-"},
                 "table inet corvel_vless_lab {\n  chain input {\n    type filter hook input priority 0; policy accept;\n"
                 "    iifname \"veth0\" ip daddr " + network + " meta l4proto tcp reject with tcp reset\n"
                 "    iifname \"veth0\" ip daddr " + network + " reject\n  }\n}\n")
            .succeeded();
    if (!routed) return failed("the lab's routes, addresses or server-side rules could not be set");

    std::string id = UUID::make();
    // Every character is lowercased so the profile and the server configuration carry the same id
    // text.
    for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    profile_ = VLESSServerProfile{NetworkNamespaces::serverAddress, port, id, dnsAddress, {}};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // owner_all is mode 0700; errors are ignored and show up when the files below are written.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    // The TLS inbound's certificate, under a CA of this run that nothing else trusts.
    const auto authorityKey = CertificateSigning::makeKey();
    // The validity runs from 60 seconds before now to CertificateSigning::day after; this one is
    // flagged as an authority with no alternative names.
    const auto authority = CertificateSigning::makeCertificate(
        authorityKey.get(), {"Corvel VLESS lab CA", nullptr, -60, CertificateSigning::day, true}, nullptr, nullptr);
    const auto key = CertificateSigning::makeKey();
    const std::string names = std::string("DNS:") + tlsServerName + ",IP:" + NetworkNamespaces::serverAddress;
    const auto certificate = CertificateSigning::makeCertificate(
        key.get(), {tlsServerName, names.c_str(), -60, CertificateSigning::day}, authority.get(), authorityKey.get());
    // Checked only once both were tried; a failed authority also fails the result.
    if (!authority || !certificate) return failed("the TLS inbound's certificate could not be made");
    // Kept as PEM for certificateAuthority(), so a client can trust this run's CA alone.
    authority_ = CertificateSigning::pem(authority.get());
    const auto certificateFile = folder / "vless-server.crt";
    const auto keyFile = folder / "vless-server.key";
    if (!PrivateFile::write(certificateFile, CertificateSigning::pem(certificate.get()), 0600) ||
        !PrivateFile::write(keyFile, CertificateSigning::pem(key.get()), 0600))
        return failed("the TLS inbound's certificate could not be written in " + folder.string());

    // Both VLESS inbounds share these settings, so the one id works on port and tlsPort alike.
    const nlohmann::json vlessSettings{{"clients", {{{"id", profile_.uuid}}}}, {"decryption", "none"}};
    // Three inbounds: plain VLESS, VLESS over TLS using the files above, and a dokodemo-door on
    // dnsAddress:53. The routing rule sends that door's traffic to the dns outbound, which answers
    // insideName from the hosts table. The freedom outbound, listed first, carries everything
    // else.
    const nlohmann::json server{
        {"log", {{"loglevel", "warning"}}},
        {"inbounds",
         nlohmann::json::array(
             {{{"listen", NetworkNamespaces::serverAddress},
               {"port", port},
               {"protocol", "vless"},
               {"settings", vlessSettings}},
              {{"listen", NetworkNamespaces::serverAddress},
               {"port", tlsPort},
               {"protocol", "vless"},
               {"settings", vlessSettings},
               {"streamSettings",
                {{"network", "tcp"},
                 {"security", "tls"},
                 {"tlsSettings",
                  {{"certificates", {{{"certificateFile", certificateFile.string()}, {"keyFile", keyFile.string()}}}}}}}}},
              {{"tag", "dns-in"},
               {"listen", dnsAddress},
               {"port", 53},
               {"protocol", "dokodemo-door"},
               {"settings", {{"network", "tcp,udp"}, {"address", dnsAddress}, {"port", 53}}}}})},
        {"outbounds", nlohmann::json::array({{{"protocol", "freedom"}}, {{"tag", "dns-out"}, {"protocol", "dns"}}})},
        {"dns", {{"hosts", {{insideName, insideAddress}}}}},
        {"routing", {{"rules", {{{"type", "field"}, {"inboundTag", {"dns-in"}}, {"outboundTag", "dns-out"}}}}}}};
    const auto configuration = folder / "vless-server.json";
    if (!PrivateFile::write(configuration, server.dump(2), 0600))
        return failed("the VLESS server's configuration could not be written in " + folder.string());

    // The id stays in the 0600 file: the command line names only the file.
    server_ = std::make_unique<NamespaceProcess>(
        namespaces_.name(Side::server),
        std::vector<std::string>{Subprocess::systemProgram("v2ray"), "-config", configuration.string()},
        folder / "v2ray-server.log");
    // "started" in v2ray's output, awaited up to 20, is the readiness signal; running() rules out
    // an early exit.
    if (!server_->waitForOutput("started", 20) || !server_->running())
        return failed("the VLESS server did not start:\n" + server_->output());
    // The host answers insideAnswer, which is what fetchInside compares against when a test
    // reaches it.
    inside_ = std::make_unique<NamespaceHttpHost>(namespaces_.name(Side::server), insideAddress, httpPort, insideAnswer);
    if (!inside_->listening()) return failed("the inside host could not listen");
    return true;
}

std::optional<std::string> VLESSLab::fetchInside(double seconds) const {
    // Made from the client namespace, so it succeeds only along a path that gets past the server
    // side's refusal.
    return HttpProbe::get(client(), insideAddress, httpPort, "/", seconds);
}
