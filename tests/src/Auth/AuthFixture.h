/*
 * Shared fixtures for the sign-in tests. ScriptedService stands in for the request engine: its
 * engine records each request once subscribed and holds it until the test calls reply, succeed or
 * fail, which answer the oldest waiting call. Recorded subscribes to a stream and collects its
 * values until it is destroyed. AuthTest installs an in-memory keychain, captures standard output
 * and writes an English language pack before each case, then restores the keychain and stops the
 * capture afterwards.
 */
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "API/APIRequest.h"
#include "API/RequestEngine.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "foundation/StandardOutput.h"
#include "foundation/UserDefaults.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "rx/Disposable.h"
#include "support/TestEnvironment.h"

// A request engine the test answers by hand: every call keeps the request's
// signed form and its attempt; replies go to the oldest call still waiting.
class ScriptedService {
public:
    // One request as the engine saw it. The observer is filled in only when the returned
    // observable is subscribed.
    struct Call {
        std::string method;
        net::FormParameters form;
        std::int64_t attempt = 0;
        rx::Observer<ApiResult> observer;
    };

    RequestEngine engine() {
        return [this](const APIRequest& request, std::int64_t attempt) {
            Call call;
            // A request without parameters is recorded with an empty form, so its method is the
            // empty string.
            call.form = request.params().value_or(net::FormParameters{});
            call.method = text(call.form, "method").value_or("");
            call.attempt = attempt;
            // The call is recorded on subscription rather than when the engine is called, and
            // nothing answers until reply. The returned disposable is empty, so unsubscribing does
            // not take the call off the waiting queue.
            return rx::Observable<ApiResult>::create([this, call](rx::Observer<ApiResult> observer) mutable {
                call.observer = observer;
                calls.push_back(call);
                // waiting holds indexes into calls, oldest first.
                waiting.push_back(calls.size() - 1);
                return rx::DisposablePtr{};
            });
        };
    }

    void reply(const ApiResult& result) {
        // ASSERT_FALSE in a void function returns from reply on failure, leaving the queue
        // untouched.
        ASSERT_FALSE(waiting.empty()) << "no request is waiting for a reply";
        auto observer = calls[waiting.front()].observer;
        // The call leaves the queue before its observer is told. A request made from inside
        // onNext, such as a retry, therefore queues behind any older ones and can be answered by a
        // later reply.
        waiting.pop_front();
        observer.onNext(result);
        observer.onCompleted();
    }
    void succeed(const nlohmann::json& payload) { reply(ApiResult::success(payload)); }
    void fail(const RequestAppError& error) { reply(ApiResult::failure(error)); }

    std::vector<std::string> methods() const {
        std::vector<std::string> names;
        for (const auto& call : calls) names.push_back(call.method);
        return names;
    }
    // The text field of a call's form; none when the form lacks it.
    std::optional<std::string> field(size_t call, const std::string& name) const { return text(calls.at(call).form, name); }

    std::vector<Call> calls;
    std::deque<size_t> waiting;

private:
    // Gives the value only when the field exists and holds a string. A field of another variant
    // type counts as absent.
    static std::optional<std::string> text(const net::FormParameters& form, const std::string& name) {
        auto found = form.find(name);
        if (found == form.end()) return std::nullopt;
        const auto* value = std::get_if<std::string>(&found->second);
        return value ? std::optional(*value) : std::nullopt;
    }
};

// The values a stream sent, in order.
template <class T>
struct Recorded {
    template <class Stream>
    explicit Recorded(const Stream& stream) {
        // The subscription is tied to bag, so destroying the Recorded ends it.
        stream.subscribe([this](const T& value) { values.push_back(value); }).disposed(bag);
    }
    std::vector<T> values;
    rx::DisposeBag bag;
};

// A case with its own data root and clock, a keychain, printed lines captured
// and an English language pack that holds the sign-in's error text.
class AuthTest : public CorvelTest {
protected:
    static constexpr const char* needEmailText = "We could not get your e-mail address.";
    // The start of the app's own text for a keychain that cannot be reached.
    static constexpr const char* keychainText = "The keyring cannot be reached";

    // True only for exactly one shown text that begins with keychainText; rfind at position 0 acts
    // as a prefix test.
    static bool saysKeychain(const std::vector<std::string>& shown) {
        return shown.size() == 1 && shown[0].rfind(keychainText, 0) == 0;
    }

    void SetUp() override {
        // The previous keychain is kept so TearDown can restore it. When useMemoryKeychain is
        // false, the current keychain stays in place.
        if (useMemoryKeychain) previousKeychain = Keychain::install(std::make_shared<InMemoryKeychain>());
        StandardOutput::beginCapture();
        UserDefaultsHelper::shared().setAppLanguage("en");
        auto& packs = LangManager::shared();
        packs.database()->write([&] {
            // The English pack holds only the apple_need_correct_email text, which the Apple
            // sign-in cases expect as needEmailText.
            packs.addModel({LangModel("en", 1, nlohmann::json::object(), nlohmann::json::object(), nlohmann::json::object(),
                                      nlohmann::json::object(), {{"apple_need_correct_email", needEmailText}})});
            return true;
        });
    }
    void TearDown() override {
        StandardOutput::endCapture();
        if (useMemoryKeychain) Keychain::install(previousKeychain);
    }

    // Names of the analytics events recorded so far, in order.
    static std::vector<std::string> events() {
        std::vector<std::string> names;
        for (const auto& event : AnalyticsClient::shared().recorder().events()) names.push_back(event.eventType);
        return names;
    }
    // Reports whether the key exists in the plain settings store; tests use it to show that tokens
    // are kept out of it.
    static bool stored(const std::string& key) { return UserDefaultsHelper::shared().userDefaults().object(key).has_value(); }

    // A "load.main" reply that decodes.
    static nlohmann::json mainReply(bool signedIn) {
        // A signed-out reply carries only is_auth false.
        nlohmann::json user = signedIn ? nlohmann::json{{"is_auth", true}, {"email", "walker@corvel.test"}, {"user_hash_id", "u-7"}}
                                       : nlohmann::json{{"is_auth", false}};
        return {{"user", user}, {"device_token", "dt-1"}};
    }

    bool useMemoryKeychain = true;
    std::shared_ptr<KeychainStore> previousKeychain;
    ScriptedService service;
};
