#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The support tickets the stand-in took, in arrival order, so tests and the
// demo can see what reached support. The catalogue hands a ticket over only
// after the request passed the signature check, which leaves "tech_info" out,
// so every ticket here arrived with its log unsigned. Safe from any thread.
class TicketDesk {
public:
    struct Ticket {
        unsigned long long id = 0;
        std::string subjectId;
        std::string message;
        std::string userEmail;
        std::string userId;                   // "" for a guest
        std::optional<std::string> techInfo;  // none when the form had no "tech_info"
    };

    // Also appends each ticket to file as one JSON line, for a driver in
    // another process (the demo).
    void recordTo(std::filesystem::path file);

    // Takes the ticket of a "ticket.send" form as received.
    void take(unsigned long long id, const std::map<std::string, std::string>& fields);

    std::vector<Ticket> tickets() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Ticket> tickets_;
    std::filesystem::path file_;
};
