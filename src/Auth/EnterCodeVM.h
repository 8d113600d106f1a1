#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Auth/AuthViewModel.h"
#include "rx/BehaviorRelay.h"
#include "rx/PublishSubject.h"

class Timer;

// What the "send new code" button shows: whether it takes touches, and the
// seconds left of the countdown when they are shown (none: its normal title).
struct ResendButtonState {
    bool enabled = true;
    std::optional<int> secondsLeft;
    bool operator==(const ResendButtonState&) const = default;
};

// The code entry screen's model: checks the mailed code with "auth.code",
// stores the user, fetches and caches the start-up reply; asks for a new
// code and runs the 60-second lock of the resend button on the run loop's
// clock. It logs the outcome events; the screen logs its opening and its taps.
// Create with std::make_shared.
class EnterCodeVM : public AuthViewModel {
public:
    static constexpr int resendLockSeconds = 60;

    explicit EnterCodeVM(RequestEngine engine = serviceRequestEngine());
    ~EnterCodeVM() override;

    // true: the code was accepted, the user stored and the start-up reply cached.
    rx::PublishSubject<bool> success;
    rx::BehaviorRelay<ResendButtonState> resendButton{ResendButtonState{}};

    // "auth.code" with the stored verification id and token.
    void checkCode(const std::string& code, const std::string& email, std::int64_t attempt);
    // "auth.start" again; new verification id and token replace the old.
    void resendCode(const std::string& email, std::int64_t attempt);
    // The resend button's tap: locks the button, asks for a new code and
    // counts down. The button shows 59 to 1 from the second tick on and is
    // ready again at the 60th, whatever the request's outcome. A countdown
    // still running starts over.
    void sendNewCode(const std::string& email);

private:
    void fail(const std::string& text);
    void failWith(const RequestAppError& failure);
    void tick();

    int counterCode_ = resendLockSeconds;
    std::shared_ptr<Timer> countdown_;
};
