#pragma once

#include <string>
#include <vector>

// Every line the app prints to standard output goes through here, so tests can
// capture it. Without a capture, lines go to stdout.
namespace StandardOutput {
void print(const std::string& line);

// Starts collecting lines instead of printing them (replacing an earlier capture).
void beginCapture();
// Stops collecting and returns what was collected.
std::vector<std::string> endCapture();
// What has been collected so far.
std::vector<std::string> captured();
}  // namespace StandardOutput
