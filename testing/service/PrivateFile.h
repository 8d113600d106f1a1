#pragma once

#include <filesystem>
#include <string_view>

// Files the stand-in and the labs write for servers they run: anywhere the
// test chose, not only under the app's data root; missing folders are made.
// Replaced whole (a temporary
// file beside it, renamed over it), with permissions; false on failure.
namespace PrivateFile {
bool write(const std::filesystem::path& file, std::string_view bytes, unsigned permissions = 0600);
}
