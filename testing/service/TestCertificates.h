#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The stand-in's TLS material: a test CA and a server certificate for
// 127.0.0.1 and localhost signed by it, made on first use in a state folder
// and reused afterwards. Beside it, for the negative cases, certificates a
// client must refuse: one for another host name, one that has expired (both
// from the test CA) and one from a CA nobody trusts. All share one key.
struct TestCertificates {
    std::filesystem::path caFile;
    std::filesystem::path certificateFile;
    std::filesystem::path keyFile;
    std::filesystem::path wrongHostCertificateFile;
    std::filesystem::path expiredCertificateFile;
    std::filesystem::path unknownCACertificateFile;

    // Loads the files from stateDir, making them when missing. None on failure.
    static std::optional<TestCertificates> ensure(const std::filesystem::path& stateDir);
};
