#pragma once

#include <filesystem>
#include <functional>

// Calls attempt until it says yes or seconds (real time) pass: again each
// time something is made in or moved into folder, and every 20 ms besides,
// since what appears may be ready a moment later (a socket listens a moment
// after it is bound). It sleeps between tries and never spins a core while,
// say, a process starts. Whether attempt said yes.
bool retryOnChanges(const std::filesystem::path& folder, double seconds, const std::function<bool()>& attempt);
