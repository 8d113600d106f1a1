#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SharedLogFile.h"

namespace OpenVPN {

// The tunnel's debug log, which a support ticket attaches, shared with the
// app's logger (SharedLogFile). It keeps only its newest whole lines: once a
// write would take it past limit bytes, the older part goes and the newest
// lines (about three quarters of limit) stay, also across opens, so the file
// never grows past limit plus what other writers add between two writes here.
// The secrets it is told of never reach the file: they are masked in every
// line, also in the base64 form openvpn prints a pushed user name in.
class DebugLogFile {
public:
    static constexpr std::size_t defaultLimit = 1024 * 1024;
    static constexpr const char* mask = "[hidden]";

    explicit DebugLogFile(const std::filesystem::path& file, std::size_t limit = defaultLimit);

    bool isOpen() const { return file_.isOpen(); }
    // Text that must never be written (a user name, a password), however it
    // is quoted for openvpn's management interface, and its base64 form.
    void hide(std::string_view secret);
    // One line of ours, with the time in front, as openvpn writes its own.
    void write(const std::string& line);
    // Lines as another program wrote them (openvpn's output); a last line
    // without its newline waits for the rest, or for flush().
    void append(std::string_view text);
    void flush();

private:
    void writeLines(std::string text);
    void trimFor(std::size_t incoming);

    SharedLogFile file_;
    std::size_t limit_;
    std::vector<std::string> secrets_;
    std::string partial_;
};

}  // namespace OpenVPN
