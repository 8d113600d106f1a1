/*
 * Builds three slides, numbered 1 to 3, taking dark or light animation names from the resolved
 * interface style and texts from numbered localisation keys.
 */
#include "Settings/OnboardingFactory.h"

#include <string>

#include "App/AppThemeManager.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "uikit/UIApplication.h"
#include "uikit/UIScreen.h"

UIUserInterfaceStyle OnboardingFactory::interfaceStyle() {
    if (!UIApplication::shared().windows().empty()) return AppThemeManager::shared().currentStyle();
    switch (UserDefaultsHelper::shared().appTheme()) {
        case AppThemeTypeMode::dark: return UIUserInterfaceStyle::dark;
        case AppThemeTypeMode::light: return UIUserInterfaceStyle::light;
        case AppThemeTypeMode::automatic: break;
    }
    // The automatic theme falls through to the main screen's trait style.
    return UIScreen::main().traitCollection().userInterfaceStyle;
}

std::vector<OnboardingItemModel> OnboardingFactory::makeItems() const {
    const bool dark = interfaceStyle() == UIUserInterfaceStyle::dark;
    auto& texts = LangManager::shared();
    std::vector<OnboardingItemModel> items;
    // Slide 2 in dark style gives image "icon_2_dark", title key "slider_title_unboarding_2" and
    // text key "slider_text_unboarding_2"; in light style the image is "icon_2".
    for (int slide = 1; slide <= 3; ++slide) {
        const auto number = std::to_string(slide);
        items.push_back({"icon_" + number + (dark ? "_dark" : ""), texts.localized("slider_title_unboarding_" + number),
                         texts.localized("slider_text_unboarding_" + number)});
    }
    return items;
}
