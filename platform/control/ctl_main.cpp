// corvel-ctl: sends one request to a running app's control socket and prints
// the reply. Exit status: 0 ok, 1 the app refused, 2 usage or no answer.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "control/ControlClient.h"
#include "control/ControlServer.h"
#include "foundation/CommandLine.h"

namespace {
const CommandLine::Program program{
    "corvel-ctl", "[--socket PATH] COMMAND",
    "Sends one command to a running corvel-vpn through its control socket and prints the reply.\n"
    "  tap ID | type ID TEXT | tab INDEX|TITLE | dump | snapshot /ABS/FILE.png\n"
    "  drag X,Y|ID to X,Y|by DX,DY [SECONDS] | scroll ID DX,DY | select ID ROW [SECTION]\n"
    "  push PAYLOAD-JSON | remote KEY=VALUE...\n"
    "  wait TEXT [SECONDS] | settle [SECONDS] | signposts | frames | quit | REQUEST-JSON"};

int usage() { return CommandLine::refuse(program, "no such command"); }

// Takes a number only when the whole text is used: "2.5" gives 2.5, "2.5s" gives none. stod's
// throw on empty or out-of-range text also gives none.
std::optional<double> number(const std::string& text) {
    try {
        size_t used = 0;
        double value = std::stod(text, &used);
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// "X,Y" as [x, y].
std::optional<nlohmann::json> pair(const std::string& text) {
    // Splits at the first comma, so "10,-40" gives [10,-40]. "1,2,3" fails because "2,3" is not a
    // whole number.
    auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto x = number(text.substr(0, comma));
    auto y = number(text.substr(comma + 1));
    if (!x || !y) return std::nullopt;
    return nlohmann::json::array({*x, *y});
}

std::optional<int> wholeNumber(const std::string& text) {
    // At most nine digits and no sign, so stoi cannot overflow and negative rows or sections are
    // refused.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoi(text);
}

std::optional<nlohmann::json> buildRequest(const std::vector<std::string>& args) {
    using nlohmann::json;
    const std::string& cmd = args[0];
    // A lone argument starting with '{' is sent as the request itself. It is parsed without
    // exceptions, so bad JSON ends in the usage message. front() is safe because main refuses an
    // empty first word.
    if (cmd.front() == '{' && args.size() == 1) {
        auto request = json::parse(cmd, nullptr, false);
        if (request.is_discarded()) return std::nullopt;
        return request;
    }
    if (cmd == "tap" && args.size() == 2) return json{{"cmd", "tap"}, {"id", args[1]}};
    if (cmd == "type" && args.size() == 3) return json{{"cmd", "type"}, {"id", args[1]}, {"text", args[2]}};
    if (cmd == "tab" && args.size() == 2) {
        // All digits is an index; anything else names the item by its title.
        const std::string& item = args[1];
        // "2" becomes index 2 and "Settings" a title. Ten or more digits count as a title, which
        // keeps stoul in range.
        bool digits = !item.empty() && item.size() < 10 && item.find_first_not_of("0123456789") == std::string::npos;
        if (digits) return json{{"cmd", "tab"}, {"index", std::stoul(item)}};
        return json{{"cmd", "tab"}, {"title", item}};
    }
    // The app runs elsewhere, so a relative file is taken from here.
    if (cmd == "snapshot" && args.size() == 2 && !args[1].empty())
        return json{{"cmd", "snapshot"}, {"path", std::filesystem::absolute(args[1]).string()}};
    if ((cmd == "dump" || cmd == "quit" || cmd == "signposts" || cmd == "frames") && args.size() == 1) return json{{"cmd", cmd}};
    // The third word, "to" or "by", becomes the key holding the end point. The start is a point
    // when it parses as X,Y, else an identifier: "drag list by 0,-300 0.5" starts from the view
    // "list".
    if (cmd == "drag" && (args.size() == 4 || args.size() == 5) && (args[2] == "to" || args[2] == "by")) {
        auto end = pair(args[3]);
        if (!end) return std::nullopt;
        json request{{"cmd", "drag"}, {args[2], *end}};
        if (auto start = pair(args[1]))
            request["from"] = *start;
        else
            request["from"] = args[1];
        if (args.size() == 5) {
            auto seconds = number(args[4]);
            if (!seconds) return std::nullopt;
            request["duration"] = *seconds;
        }
        return request;
    }
    if (cmd == "scroll" && args.size() == 3) {
        auto by = pair(args[2]);
        if (!by) return std::nullopt;
        return json{{"cmd", "scroll"}, {"id", args[1]}, {"by", *by}};
    }
    if (cmd == "select" && (args.size() == 3 || args.size() == 4)) {
        auto row = wholeNumber(args[2]);
        // The section defaults to 0 when only a row is given.
        auto section = args.size() == 4 ? wholeNumber(args[3]) : std::optional<int>(0);
        if (!row || !section) return std::nullopt;
        return json{{"cmd", "select"}, {"id", args[1]}, {"row", *row}, {"section", *section}};
    }
    if (cmd == "push" && args.size() == 2) {
        auto payload = json::parse(args[1], nullptr, false);
        if (payload.is_discarded()) return std::nullopt;
        return json{{"cmd", "push"}, {"payload", payload}};
    }
    // Each argument splits at its first '=', so "a=b=c" sets key a to "b=c". A key given twice
    // keeps its last value.
    if (cmd == "remote" && args.size() >= 2) {
        json values = json::object();
        for (size_t i = 1; i < args.size(); ++i) {
            auto equals = args[i].find('=');
            if (equals == std::string::npos) return std::nullopt;
            values[args[i].substr(0, equals)] = args[i].substr(equals + 1);
        }
        return json{{"cmd", "remote"}, {"values", values}};
    }
    if (cmd == "settle" && args.size() <= 2) {
        json request{{"cmd", "settle"}};
        if (args.size() == 2) {
            try {
                request["timeout"] = std::stod(args[1]);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        return request;
    }
    if (cmd == "wait" && (args.size() == 2 || args.size() == 3)) {
        json request{{"cmd", "wait"}, {"for", args[1]}};
        if (args.size() == 3) {
            try {
                request["timeout"] = std::stod(args[2]);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        return request;
    }
    return std::nullopt;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Only the first word is an option: later ones are a command's own text.
    if (!args.empty()) {
        if (auto status = CommandLine::helpOrVersion(program, {args.front()})) return *status;
        if (args.front().rfind("--", 0) == 0 && args.front() != "--socket")
            return CommandLine::refuse(program, "unknown option \"" + args.front() + "\"");
    }
    std::filesystem::path socket = ControlServer::defaultSocketPath();
    // The option takes the next word as the path. A bare "--socket" stays as the command and falls
    // through to the usage message.
    if (args.size() >= 2 && args[0] == "--socket") {
        socket = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args[0].empty()) return usage();
    auto request = buildRequest(args);
    if (!request) return usage();

    // The client waits longer than the app may work. wait and settle get their own timeout plus 5
    // s, so "wait Ready 30" allows 35 s. A drag gets its duration plus 5 s, 5.3 s by default.
    // Scroll and select, which stroke until done, get a flat 60 s.
    double timeout = 10;
    auto cmdName = request->value("cmd", std::string());
    if (cmdName == "wait" || cmdName == "settle") timeout = request->value("timeout", 10.0) + 5;
    if (cmdName == "drag") timeout = request->value("duration", 0.3) + 5;
    if (cmdName == "scroll" || cmdName == "select") timeout = 60;

    ControlClient client(socket);
    auto reply = client.request(*request, timeout);
    // No reply at all, from a missing socket or a timeout, exits with 2.
    if (!reply) {
        std::cerr << "corvel-ctl: " << client.lastError() << "\n";
        return 2;
    }
    // A reply carrying text, such as a dump, prints that text raw. Any other reply prints as JSON.
    // A refused request exits with 1.
    bool ok = reply->value("ok", false);
    if (ok && reply->contains("text") && (*reply)["text"].is_string())
        std::cout << (*reply)["text"].get<std::string>() << "\n";
    else
        std::cout << reply->dump() << "\n";
    return ok ? 0 : 1;
}
