#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <filesystem>
#include <optional>
#include <string>

// Small helpers over Unix stream sockets, shared by the control server and client.
namespace UnixSocket {
// The address of path; none when it does not fit.
std::optional<sockaddr_un> address(const std::filesystem::path& path);
// A connected socket, or -1.
int connectTo(const std::filesystem::path& path);
// The user id of the process at the other end, or (uid_t)-1.
uid_t peerUid(int fd);
// Writes text and a newline; false when the other end is gone.
bool sendLine(int fd, const std::string& text);
}  // namespace UnixSocket
