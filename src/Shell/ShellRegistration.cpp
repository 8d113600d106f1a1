/*
 * Registers the app's screen and view classes with the shared class registry, under the names the
 * layout files use, and connects the renderer to animation views. registerShellUI first runs the
 * main and auth registrations. It then registers classes by name, or registers factories for
 * screens whose constructors take arguments, which build them with empty strings.
 * registerShellRendering adds a single frame source under call_once.
 */
#include "Shell/ShellRegistration.h"

#include <mutex>

#include "App/LottieAnimationView.h"
#include "Shell/MainTabBarVC.h"
#include "Shell/NavigationVC.h"
#include "Shell/SplashAnimatedVC.h"
#include "Shell/TVC.h"
#include "Auth/AuthUIRegistration.h"
#include "Main/MainUIRegistration.h"
#include "Main/MainVC.h"
#include "Main/SearchFieldView.h"
#include "Main/ServeCell.h"
#include "Main/ServersVC.h"
#include "Settings/AboutNewVC.h"
#include "Settings/OnboardingItemView.h"
#include "Settings/OnboardingScrollViewVC.h"
#include "Settings/PrivacyVC.h"
#include "Settings/QuestionVC.h"
#include "Settings/SendRequestResultVC.h"
#include "Settings/SendRequestVC.h"
#include "Settings/SettingsRegistration.h"
#include "Settings/ThemeQuestionCell.h"
#include "Settings/SettingsVC.h"
#include "render/AnimationFrames.h"
#include "uikit/ClassRegistry.h"

void registerShellUI() {
    registerMainUI();
    registerAuthUI();
    auto& registry = ClassRegistry::shared();
    registry.registerClass<SplashAnimatedVC>("SplashAnimatedVC");
    registry.registerClass<PrivacyVC>("PrivacyVC");
    registry.registerClass<OnboardingScrollViewVC>("OnboardingScrollViewVC");
    registry.registerClass<OnboardingItemView>("OnboardingItemView");
    registry.registerClass<ThemeQuestionCell>("ThemeQuestionCell");
    // Screens made with their title; the shell's openers give the real one.
    registry.registerFactory("SendRequestVC", [] { return std::make_shared<SendRequestVC>(""); });
    registry.registerFactory("SendRequestResultVC", [] { return std::make_shared<SendRequestResultVC>(""); });
    registry.registerFactory("AboutNewVC", [] { return std::make_shared<AboutNewVC>(""); });
    registry.registerClass<SettingsVC>("SettingsVC");
    registry.registerClass<ServersVC>("ServersVC");
    registry.registerClass<ServeCell>("ServeCell");
    registry.registerClass<SearchFieldView>("SearchFieldView");
    registerSettingsCells();
    registry.registerClass<MainTabBarVC>("MainTabBarVC");
    registry.registerClass<NavigationVC>("NavigationVC");
    registry.registerClass<TVC>("TVC");
    // The owner class the main screen's layout file names; like every main
    // screen, one made here owns a connection controller of its own.
    registry.registerFactory("MainVC", [] {
        // Built with an empty router pointer.
        return std::make_shared<MainVC>("", std::make_shared<OpenVPNManager>(), std::weak_ptr<RouterProtocol>{});
    });
    registry.registerFactory("QuestionVC", [] { return std::make_shared<QuestionVC>("", "", ""); });
}

void registerShellRendering() {
    static std::once_flag once;
    // call_once ensures a second call does not add the same source again.
    std::call_once(once, [] {
        AnimationFrames::registerSource([](const UIView& v) -> std::optional<AnimationFrame> {
            auto view = dynamic_cast<const LottieAnimationView*>(&v);
            // Views that are not Lottie views, or have no animation loaded, give nullopt.
            // Otherwise the frame carries the animation, its current frame and whether it is
            // playing.
            if (!view || !view->player().animation()) return std::nullopt;
            return AnimationFrame{view->player().animation(), view->player().currentFrame(), view->player().isAnimationPlaying()};
        });
    });
}
