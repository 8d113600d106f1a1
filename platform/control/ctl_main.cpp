// corvel-ctl: sends one request to a running app's control socket and prints
// the reply. Exit status: 0 ok, 1 the app refused, 2 usage or no answer.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "control/ControlClient.h"
#include "control/ControlServer.h"

namespace {
int usage() {
    std::cerr << "usage: corvel-ctl [--socket PATH] COMMAND\n"
                 "  tap ID | type ID TEXT | tab INDEX|TITLE | dump | snapshot /ABS/FILE.png\n"
                 "  push PAYLOAD-JSON | remote KEY=VALUE...\n"
                 "  wait TEXT [SECONDS] | settle [SECONDS] | quit | REQUEST-JSON\n";
    return 2;
}

std::optional<nlohmann::json> buildRequest(const std::vector<std::string>& args) {
    using nlohmann::json;
    const std::string& cmd = args[0];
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
        bool digits = !item.empty() && item.size() < 10 && item.find_first_not_of("0123456789") == std::string::npos;
        if (digits) return json{{"cmd", "tab"}, {"index", std::stoul(item)}};
        return json{{"cmd", "tab"}, {"title", item}};
    }
    // The app runs elsewhere, so a relative file is taken from here.
    if (cmd == "snapshot" && args.size() == 2 && !args[1].empty())
        return json{{"cmd", "snapshot"}, {"path", std::filesystem::absolute(args[1]).string()}};
    if ((cmd == "dump" || cmd == "quit") && args.size() == 1) return json{{"cmd", cmd}};
    if (cmd == "push" && args.size() == 2) {
        auto payload = json::parse(args[1], nullptr, false);
        if (payload.is_discarded()) return std::nullopt;
        return json{{"cmd", "push"}, {"payload", payload}};
    }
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
    std::filesystem::path socket = ControlServer::defaultSocketPath();
    if (args.size() >= 2 && args[0] == "--socket") {
        socket = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args[0].empty()) return usage();
    auto request = buildRequest(args);
    if (!request) return usage();

    double timeout = 10;
    auto cmdName = request->value("cmd", std::string());
    if (cmdName == "wait" || cmdName == "settle") timeout = request->value("timeout", 10.0) + 5;

    ControlClient client(socket);
    auto reply = client.request(*request, timeout);
    if (!reply) {
        std::cerr << "corvel-ctl: " << client.lastError() << "\n";
        return 2;
    }
    bool ok = reply->value("ok", false);
    if (ok && reply->contains("text") && (*reply)["text"].is_string())
        std::cout << (*reply)["text"].get<std::string>() << "\n";
    else
        std::cout << reply->dump() << "\n";
    return ok ? 0 : 1;
}
