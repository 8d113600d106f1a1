/*
 * Keeps support tickets in memory in arrival order and, once recordTo names a file, also appends
 * each one as a JSON line. take copies the form's fields, with a missing one read as an empty
 * string. Under the mutex it writes the line before storing the ticket. tickets and clear work on
 * the stored list only, never on the file.
 */
#include "service/TicketDesk.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace {
// A missing key gives "", so a form lacking a field still makes a ticket.
std::string formValue(const std::map<std::string, std::string>& fields, const std::string& key) {
    auto found = fields.find(key);
    return found == fields.end() ? std::string{} : found->second;
}
}  // namespace

void TicketDesk::recordTo(std::filesystem::path file) {
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
}

void TicketDesk::take(unsigned long long id, const std::map<std::string, std::string>& fields) {
    Ticket ticket{id, formValue(fields, "subject_id"), formValue(fields, "message"), formValue(fields, "user_email"),
                  formValue(fields, "user_id"), std::nullopt};
    // techInfo stays none only when the key is absent; a present but empty field gives "".
    if (auto log = fields.find("tech_info"); log != fields.end()) ticket.techInfo = log->second;

    std::lock_guard lock(mutex_);
    if (!file_.empty()) {
        nlohmann::json line = {{"ticket_id", ticket.id},         {"subject_id", ticket.subjectId},
                               {"message", ticket.message},      {"user_email", ticket.userEmail},
                               {"user_id", ticket.userId},       {"tech_info", ticket.techInfo.value_or("")},
                               {"tech_info_bytes", ticket.techInfo ? ticket.techInfo->size() : 0}};
        // The file is opened in append mode for each ticket, and a failed write is not reported.
        // The replace handler puts a replacement character for invalid UTF-8 in tech_info rather
        // than letting dump throw.
        std::ofstream(file_, std::ios::app) << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                            << '\n';
    }
    tickets_.push_back(std::move(ticket));
}

std::vector<TicketDesk::Ticket> TicketDesk::tickets() const {
    std::lock_guard lock(mutex_);
    return tickets_;
}

void TicketDesk::clear() {
    std::lock_guard lock(mutex_);
    tickets_.clear();
}
