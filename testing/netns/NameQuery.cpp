/*
 * Runs glibc's resolver on a thread that enters netns and is joined before returning, so the
 * caller's thread keeps its namespace. The resolver's state comes from res_ninit and is then
 * narrowed to the one server given. The answer section is walked for the first A record, which is
 * turned into dotted text. Bad server text, a failed init or query, or no A record in the answer
 * all give none.
 */
#include "netns/NameQuery.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <thread>

#include "netns/NamespaceScope.h"

std::optional<std::string> NameQuery::address(const std::string& netns, const std::string& server,
                                              const std::string& name, Transport transport, int seconds) {
    std::optional<std::string> found;
    std::thread thread([&] {
        NamespaceScope scope(netns);
        if (!scope.entered()) return;
        struct __res_state state {};
        if (res_ninit(&state) != 0) return;
        // Only this server, asked once.
        state.nscount = 1;
        state.nsaddr_list[0] = sockaddr_in{};
        state.nsaddr_list[0].sin_family = AF_INET;
        state.nsaddr_list[0].sin_port = htons(53);
        // retrans is the seconds allowed for each try, and a retry count of 1 means one try, so a
        // silent server costs about seconds in all.
        state.retrans = seconds;
        state.retry = 1;
        // Without DEFNAMES and DNSRCH, the name is asked as given, never with the search domains
        // from resolv.conf appended.
        state.options &= ~(RES_DEFNAMES | RES_DNSRCH);
        // RES_USEVC sends the query over TCP instead of UDP.
        if (transport == Transport::tcp) state.options |= RES_USEVC;
        unsigned char answer[4096];
        ns_msg message;
        // server must be IPv4 dotted text; otherwise no query is made and the length is -1.
        const int length = ::inet_pton(AF_INET, server.c_str(), &state.nsaddr_list[0].sin_addr) == 1
                               ? res_nquery(&state, name.c_str(), ns_c_in, ns_t_a, answer, sizeof answer)
                               : -1;
        if (length > 0 && ns_initparse(answer, length, &message) == 0) {
            for (int i = 0; i < ns_msg_count(message, ns_s_an) && !found; ++i) {
                ns_rr record;
                char text[INET_ADDRSTRLEN];
                if (ns_parserr(&message, ns_s_an, i, &record) == 0 && ns_rr_type(record) == ns_t_a &&
                    ns_rr_rdlen(record) == 4 && ::inet_ntop(AF_INET, ns_rr_rdata(record), text, sizeof text))
                    found = text;
            }
        }
        // res_nclose is reached whether the query succeeded or not, once res_ninit has succeeded.
        res_nclose(&state);
    });
    thread.join();
    return found;
}
