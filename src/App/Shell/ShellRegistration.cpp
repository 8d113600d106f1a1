/*
 * Makes the shell's screens and views known to the class registry by name, so layout files that
 * name them can build them. The app-wide registrations from registerAppUI run first.
 */
#include "App/Shell/ShellRegistration.h"

#include "App/AppUIRegistration.h"
#include "App/Shell/LottieAnimationView.h"
#include "App/Shell/MainTabBarVC.h"
#include "App/Shell/NavigationVC.h"
#include "App/Shell/SplashAnimatedVC.h"
#include "App/Shell/TVC.h"
#include "Settings/OnboardingScrollViewVC.h"
#include "Settings/PrivacyVC.h"
#include "Settings/SettingsVC.h"
#include "uikit/ClassRegistry.h"

void registerShellUI() {
    registerAppUI();
    auto& registry = ClassRegistry::shared();
    // Each class is registered under its own class name, which is the name the layout files use.
    registry.registerClass<LottieAnimationView>("LottieAnimationView");
    registry.registerClass<SplashAnimatedVC>("SplashAnimatedVC");
    registry.registerClass<PrivacyVC>("PrivacyVC");
    registry.registerClass<OnboardingScrollViewVC>("OnboardingScrollViewVC");
    registry.registerClass<SettingsVC>("SettingsVC");
    registry.registerClass<MainTabBarVC>("MainTabBarVC");
    registry.registerClass<NavigationVC>("NavigationVC");
    registry.registerClass<TVC>("TVC");
}
