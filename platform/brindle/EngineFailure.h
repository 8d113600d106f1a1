#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Why a start failed, in words a person can act on. The engine's own log
// says what became of the check's connection through the server; that line
// tells a certificate the profile does not trust from an id the server
// refused and from a server that cannot be reached.
class EngineFailure {
public:
    // Whether line is the engine's account of a connection it could not carry.
    static bool isVerdict(const std::string& line);
    // Why the check through server ("host:port") failed: the engine's verdict
    // when it gave one, else the check's own reason.
    static std::string checkFailed(const std::string& server, const std::optional<std::string>& verdict,
                                   const std::string& checkFailure);
    // Why the engine at executable could not be run (exec's errno).
    static std::string notRun(const std::filesystem::path& executable, int error);
};
