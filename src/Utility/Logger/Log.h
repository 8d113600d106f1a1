#pragma once

#include <string>

// Text stream into the app's logger. Create one on the spot:
//   Log().print("Opened");
// Every printed line gives three info entries: the empty piece, the line and
// the terminator, each prefixed with "App logs: ".
class Log {
public:
    // Hands one entry "App logs: <text>" to the app's logger at level info.
    void write(const std::string& text);
    // Writes "", line and "\n" in turn.
    void print(const std::string& line);
};
