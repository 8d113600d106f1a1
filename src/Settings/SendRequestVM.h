#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "API/ApiResult.h"
#include "API/Requests/SendRequest.h"
#include "App/ViewModel.h"
#include "Settings/ThemeQuestion.h"
#include "rx/PublishSubject.h"

// The support ticket form's model: the topics of the current language pack in
// the pack's order, the contact e-mail (the cached account's to begin with),
// the message and the "attach the log" box (on). It checks the form, sends
// "ticket.send" and reports through its subjects; the screen mirrors the
// user's edits into it. Create it with std::make_shared: request results
// reach it through a weak reference.
class SendRequestVM : public ViewModel, public std::enable_shared_from_this<SendRequestVM> {
public:
    SendRequestVM();

    // True once the service took the ticket.
    rx::PublishSubject<bool> success;
    // True: mark the field as wrong; false: clear the mark.
    rx::PublishSubject<bool> errorTheme;
    rx::PublishSubject<bool> errorText;
    rx::PublishSubject<bool> errorEmail;

    std::string text;
    bool techInfo = true;
    std::string email;
    // In display order; the chosen topic is first.
    std::vector<ThemeQuestion> themes;
    std::optional<int> selectedIndexTheme;

    // The user's edits; each clears its field's mark first.
    void textChanged(const std::string& value);
    void emailChanged(const std::string& value);
    void themeListOpened();
    // The topic at index moves to the front and becomes the chosen one.
    void selectTheme(int index);
    // Send tapped: logs "send_ticket.btn.send" as the form stands, then send(0).
    void sendTapped();

    // Runs all three checks, marking each missing part; true when none is missing.
    virtual bool validate();
    // Checks the form (a toast when incomplete), then sends the ticket with the
    // log when the box is on. A retry sends again with the attempt it carries.
    virtual void send(std::int64_t attempt);

private:
    void post(const API::Main::SendRequest& request, std::int64_t attempt);
    void handleResult(const ApiResult& result);
    void logSend(const std::optional<std::string>& errorCode = std::nullopt) const;
};
