/*
 * Keeps the process-wide authorization agent behind a mutex; it starts as one that refuses every
 * request. install swaps in a new agent and hands back the old one. The scripted agent logs each
 * request and replies with its fixed answer.
 */
#include "authservices/ASAuthorizationAgent.h"

namespace {
std::mutex agentMutex;
std::shared_ptr<ASAuthorizationAgent>& currentAgent() {
    // The agent is built on the first call, so until something is installed the unavailable agent
    // answers.
    static std::shared_ptr<ASAuthorizationAgent> agent = std::make_shared<UnavailableAuthorizationAgent>();
    return agent;
}
}  // namespace

std::shared_ptr<ASAuthorizationAgent> ASAuthorizationAgent::installed() {
    std::lock_guard lock(agentMutex);
    return currentAgent();
}

std::shared_ptr<ASAuthorizationAgent> ASAuthorizationAgent::install(std::shared_ptr<ASAuthorizationAgent> agent) {
    std::lock_guard lock(agentMutex);
    // Installing null puts back a fresh unavailable agent rather than leaving none.
    if (!agent) agent = std::make_shared<UnavailableAuthorizationAgent>();
    // After the swap, agent holds the previous one, and that is what is returned.
    currentAgent().swap(agent);
    return agent;
}

void UnavailableAuthorizationAgent::perform(const std::vector<ASAuthorizationAppleIDRequest>&, const ASPresentationAnchor&,
                                            std::function<void(Answer)> answer) {
    answer(ASAuthorizationError{ASAuthorizationError::Code::notHandled, message});
}

void ScriptedAuthorizationAgent::perform(const std::vector<ASAuthorizationAppleIDRequest>& requests,
                                         const ASPresentationAnchor& anchor, std::function<void(Answer)> answer) {
    // The lock covers only logging the request and copying the answer. answer runs after the lock
    // is released, so a callback that calls performed() or perform again does not deadlock on the
    // mutex.
    Answer scripted = [&] {
        std::lock_guard lock(mutex_);
        performed_.push_back({requests, anchor});
        return answer_;
    }();
    answer(std::move(scripted));
}

std::vector<ScriptedAuthorizationAgent::Performed> ScriptedAuthorizationAgent::performed() const {
    std::lock_guard lock(mutex_);
    return performed_;
}
