#pragma once

#include <map>
#include <string>

// Named moments of this run in real time (the steady clock, whatever the
// scheduler's clock says), so a driver can ask how long the start took. Each
// name keeps the first moment it was marked. Safe from any thread.
namespace Signpost {
void mark(const std::string& name);
// Seconds on the steady clock (CLOCK_MONOTONIC, shared by every process).
std::map<std::string, double> marks();
}  // namespace Signpost
