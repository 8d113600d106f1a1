#pragma once

#include <cstdint>
#include <memory>

#include "API/ApiResult.h"
#include "API/Models/MainItem.h"
#include "App/RouterProtocol.h"
#include "App/LottieAnimationView.h"
#include "App/ViewController.h"
#include "backend/MessagingDelegate.h"
#include "uikit/UILabel.h"

// The first screen of every start. Behind its looping animation it runs the
// first load: consent, push token, "load.main", the update prompt, the
// language pack, then onboarding or the tab bar. It never leaves by itself:
// the router, set by its creator, replaces it.
class SplashAnimatedVC : public ViewController, public MessagingDelegate {
public:
    using super = ViewController;
    // The first load starts this long after the view has loaded.
    static constexpr double firstLoadDelay = 1.5;

    std::weak_ptr<UILabel> downloadlabel;
    std::weak_ptr<UILabel> waitLabel;
    std::weak_ptr<LottieAnimationView> animationView;
    std::weak_ptr<RouterProtocol> router;

    void viewDidLoad() override;
    virtual void showNextScreen();
    virtual void loadLanguage(std::int64_t attempt);

    void beginFirstLoad();
    void continueAfterPrivacy();
    void messagingDidReceiveRegistrationToken(Messaging& messaging, std::optional<std::string> fcmToken) override;
    void sendLoadMain(std::int64_t attempt);
    void loadMainResult(const ApiResult& result);
    void handleUpdateChoice(int index, const MainItem& reply);
    void checkLanguage(std::int64_t version);
    void loadLanguageResult(const ApiResult& result);

protected:
    void declareConnections(Connections& c) override;

private:
    std::shared_ptr<SplashAnimatedVC> self();
    void askPermission();
    // Decodes and stores a "load.main" success, then shows the update prompt or
    // goes on to the language pack.
    void storeMainReply(const ApiResult& result);
    void showUpdatePrompt(const std::shared_ptr<const MainItem>& reply);
    bool importLanguagePack(const nlohmann::ordered_json& data);
};
