/*
 * Runs one authorization: start() makes the PKCE pair and state, starts the loopback listener,
 * arms the timeout and opens the browser; redirected() takes the code from the browser's query and
 * posts it to the token endpoint; exchanged() turns the reply into a result. Every outcome,
 * success or failure, ends in finish(), which reports through the completion at most once.
 */
#include "googlesignin/AuthorizationFlow.h"

#include <nlohmann/json.hpp>

#include "foundation/DispatchQueue.h"
#include "foundation/JSONReading.h"
#include "googlesignin/IDTokenClaims.h"
#include "net/FormEncoding.h"
#include "net/HTTPSession.h"
#include "uikit/UIApplication.h"

namespace {
// The query value as text; empty when the key is absent or holds a non-text value, so callers
// treat both like a missing value.
std::string text(const net::FormParameters& query, const std::string& key) {
    auto found = query.find(key);
    if (found == query.end()) return {};
    const auto* value = std::get_if<std::string>(&found->second);
    return value ? *value : std::string{};
}

// The same for a JSON member: empty unless it is present and a string.
std::string jsonText(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string{};
}
}  // namespace

AuthorizationFlow::AuthorizationFlow(GIDConfiguration configuration, Completion completion)
    : configuration_(std::move(configuration)), completion_(std::move(completion)) {}

// Stops the wait and any exchange in flight; their callbacks hold only weak references, so nothing
// they bring later reaches this flow.
AuthorizationFlow::~AuthorizationFlow() {
    if (listener_) listener_->stop();
    if (exchange_) exchange_->cancel();
}

void AuthorizationFlow::start() {
    // Every callback captures this weak pointer, so nothing scheduled keeps the flow alive, and an
    // outcome arriving after the flow is gone is dropped.
    std::weak_ptr<AuthorizationFlow> weak = weak_from_this();
    auto pkce = PKCE::make();
    auto state = PKCE::randomText(16);
    if (!pkce || !state) {
        // Answer from the main queue like every other outcome, never inside signIn.
        DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) self->fail(GIDSignInErrorCode::unknown, "No random numbers for the sign-in.");
        });
        return;
    }
    pkce_ = *pkce;
    state_ = *state;
    listener_ = std::make_unique<LoopbackRedirectListener>(redirectPath, state_, [weak](const net::FormParameters& query) {
        if (auto self = weak.lock()) self->redirected(query);
    });
    if (!listener_->start()) {
        DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) self->fail(GIDSignInErrorCode::unknown, "The sign-in could not wait for the browser.");
        });
        return;
    }
    // Armed even though the flow may end sooner: finish empties completion_, so a timeout after
    // any other outcome does nothing.
    DispatchQueue::main().asyncAfter(redirectTimeout, [weak] {
        if (auto self = weak.lock()) self->fail(GIDSignInErrorCode::unknown, "The browser did not come back in time.");
    });
    auto url = URL::fromString(authorizationURL());
    if (!url) {
        DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) self->fail(GIDSignInErrorCode::unknown, "The sign-in address is not usable.");
        });
        return;
    }
    // Only a refusal to open is reported here; a handed-off URL leaves the flow waiting for the
    // redirect or the timeout.
    UIApplication::shared().open(*url, {}, [weak](bool handed) {
        if (handed) return;
        if (auto self = weak.lock()) self->fail(GIDSignInErrorCode::browserUnavailable, "The browser could not be opened.");
    });
}

void AuthorizationFlow::cancel() { fail(GIDSignInErrorCode::canceled, "The user canceled the sign-in flow."); }

std::string AuthorizationFlow::authorizationURL() const {
    const net::FormParameters query{{"response_type", "code"},
                                    {"client_id", configuration_.clientID},
                                    {"redirect_uri", listener_->redirectURI()},
                                    {"scope", scope},
                                    {"state", state_},
                                    {"code_challenge", pkce_.challenge},
                                    {"code_challenge_method", "S256"}};
    const auto& endpoint = configuration_.authorizationEndpoint;
    // The endpoint may already carry a query, in which case the parameters are joined with '&'
    // rather than '?'.
    return endpoint + (endpoint.find('?') == std::string::npos ? "?" : "&") + net::FormEncoding::encode(query);
}

void AuthorizationFlow::redirected(const net::FormParameters& query) {
    // The browser is done with the listener whatever it brought.
    listener_->stop();
    if (const auto error = text(query, "error"); !error.empty()) {
        // A denial by the user counts as cancellation, like cancel(); any other error code is
        // passed on in the description.
        if (error == "access_denied")
            fail(GIDSignInErrorCode::canceled, "The user canceled the sign-in flow.");
        else
            fail(GIDSignInErrorCode::unknown, "The issuer refused the sign-in: " + error);
        return;
    }
    const auto code = text(query, "code");
    if (code.empty()) {
        fail(GIDSignInErrorCode::unknown, "The browser came back without an authorization code.");
        return;
    }
    net::HTTPRequest request;
    request.method = net::HTTPMethod::post;
    request.url = configuration_.tokenEndpoint;
    // The redirect URI and verifier go with what the authorization request sent, the verifier
    // being the secret behind its code_challenge.
    request.parameters = net::FormParameters{{"grant_type", "authorization_code"},
                                             {"code", code},
                                             {"redirect_uri", listener_->redirectURI()},
                                             {"client_id", configuration_.clientID},
                                             {"code_verifier", pkce_.verifier}};
    request.headers = {{"Accept", "application/json"}};
    request.timeoutInterval = exchangeTimeout;
    // Error replies carry their reason in the body.
    request.validateStatus = false;
    std::weak_ptr<AuthorizationFlow> weak = weak_from_this();
    exchange_ = net::HTTPSession::shared()->dataTask(request, [weak](const net::DataResponse& response) {
        if (auto self = weak.lock()) self->exchanged(response);
    });
}

void AuthorizationFlow::exchanged(const net::DataResponse& response) {
    if (response.error) {
        fail(GIDSignInErrorCode::unknown, response.error->localizedDescription());
        return;
    }
    const auto reply = JSONReading::parse(response.data.value_or(""));
    // Status 0 stands for a reply without an HTTP response, which is then reported as refused.
    const long status = response.response ? response.response->statusCode : 0;
    if (status != 200 || !reply.is_object()) {
        const auto reason = reply.is_object() ? jsonText(reply, "error") : std::string{};
        fail(GIDSignInErrorCode::unknown,
             "The token exchange was refused (HTTP " + std::to_string(status) + (reason.empty() ? ")." : ", " + reason + ")."));
        return;
    }
    GIDSignInResult result;
    // An id token is optional: without one the result carries no user data; one whose claims
    // cannot be decoded is still kept, with no user ID or profile.
    if (const auto idToken = jsonText(reply, "id_token"); !idToken.empty()) {
        if (const auto claims = IDTokenClaims::decode(idToken)) {
            result.user.userID = claims->subject;
            if (claims->email) result.user.profile = GIDProfileData{*claims->email};
        }
        result.user.idToken = GIDToken{idToken};
    }
    finish(std::move(result), std::nullopt);
}

void AuthorizationFlow::fail(GIDSignInErrorCode code, const std::string& description) {
    finish(std::nullopt, GIDSignInError{code, description});
}

// Taking the completion out first makes every outcome after the first return at once; the listener
// and exchange are stopped before the completion runs, so nothing more comes from them.
void AuthorizationFlow::finish(std::optional<GIDSignInResult> result, std::optional<GIDSignInError> error) {
    Completion completion;
    completion.swap(completion_);
    if (!completion) return;
    if (listener_) listener_->stop();
    if (exchange_) exchange_->cancel();
    completion(std::move(result), std::move(error));
}
