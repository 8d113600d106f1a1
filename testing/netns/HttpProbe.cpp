/*
 * Makes the GET on a thread of its own that enters netns and is joined before returning, so the
 * caller's thread keeps its namespace. body is written only there, and only for a 200 answer.
 */
#include "netns/HttpProbe.h"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "netns/NamespaceScope.h"

std::optional<std::string> HttpProbe::get(const std::string& netns, const std::string& address, int port,
                                          const std::string& path, double seconds) {
    std::optional<std::string> body;
    std::thread thread([&] {
        NamespaceScope scope(netns);
        if (!scope.entered()) return;
        httplib::Client client(address, port);
        // One limit serves connect, read and write alike: the default of 3 seconds becomes 3000000
        // microseconds.
        const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(seconds));
        client.set_connection_timeout(limit);
        client.set_read_timeout(limit);
        client.set_write_timeout(limit);
        auto reply = client.Get(path);
        if (reply && reply->status == 200) body = reply->body;
    });
    thread.join();
    return body;
}
