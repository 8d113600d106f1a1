/*
 * Keeps the single application object: the link opener, the shown windows with one scene each, and
 * the key window. Links are reduced to a web form before the opener sees them, and open answers
 * through the main queue. registerWindow adds a window and its scene together and prunes dead ones
 * first, so windows_ and scenes_ stay in step.
 */
#include "uikit/UIApplication.h"

#include <algorithm>

#include "foundation/DispatchQueue.h"
#include "uikit/UIWindow.h"

UIApplication::UIApplication() : opener_(std::make_shared<RecordingURLOpener>()) {}

UIApplication& UIApplication::shared() {
    static UIApplication application;
    return application;
}

void UIApplication::setURLOpener(std::shared_ptr<URLOpener> opener) {
    // A null opener puts the recorder back, so this setter never leaves opener_ empty.
    opener_ = opener ? std::move(opener) : std::make_shared<RecordingURLOpener>();
}

std::shared_ptr<URLOpener> UIApplication::urlOpener() const { return opener_; }

std::optional<URL> UIApplication::webForm(const URL& url) {
    auto scheme = url.scheme();
    if (scheme == "http" || scheme == "https") return url;
    if (scheme == "itms-apps" || scheme == "itms-appss") {
        const auto& text = url.absoluteString();
        // Only the scheme is replaced: an itms-apps or itms-appss link keeps its colon and
        // everything after it, behind https.
        return URL::fromString("https" + text.substr(text.find(':')));
    }
    return std::nullopt;
}

bool UIApplication::canOpenURL(const URL& url) const { return webForm(url).has_value(); }

void UIApplication::open(const URL& url, const std::map<std::string, std::any>&, std::function<void(bool)> completion) {
    // Every answer, true or false, reaches completion later on the main queue, never inside this
    // call.
    auto answer = [completion = std::move(completion)](bool handed) {
        if (completion) DispatchQueue::main().async([completion, handed] { completion(handed); });
    };
    auto web = webForm(url);
    // Schemes other than http, https and the two store ones are refused here and never reach the
    // opener.
    if (!web || !opener_) return answer(false);
    opener_->open(*web, answer);
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
    std::vector<std::shared_ptr<UIWindow>> result;
    for (auto& w : windows_)
        if (auto window = w.lock()) result.push_back(window);
    return result;
}

std::vector<std::shared_ptr<UIScene>> UIApplication::connectedScenes() const {
    std::vector<std::shared_ptr<UIScene>> result;
    for (auto& scene : scenes_)
        if (!scene->window.expired()) result.push_back(scene);
    return result;
}

std::shared_ptr<UIWindowScene> UIApplication::foregroundActiveScene() const {
    for (auto& scene : scenes_)
        if (!scene->window.expired() && scene->activationState == UISceneActivationState::foregroundActive) return scene;
    return nullptr;
}

void UIApplication::registerWindow(const std::shared_ptr<UIWindow>& window, bool makeKey) {
    std::erase_if(windows_, [](const std::weak_ptr<UIWindow>& w) { return w.expired(); });
    std::erase_if(scenes_, [](const std::shared_ptr<UIWindowScene>& s) { return s->window.expired(); });
    // A window registered again gets no second scene; only the key window may change.
    bool known = std::any_of(windows_.begin(), windows_.end(), [&](const std::weak_ptr<UIWindow>& w) { return w.lock() == window; });
    if (!known) {
        windows_.push_back(window);
        scenes_.push_back(std::make_shared<UIWindowScene>(window));
    }
    if (makeKey) key_ = window;
}

void UIApplication::reset() {
    windows_.clear();
    scenes_.clear();
    key_.reset();
    opener_ = std::make_shared<RecordingURLOpener>();
}
