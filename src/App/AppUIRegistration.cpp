/*
 * Installs the app's UI hooks: catalog lookups for colours and images, font registration, the
 * class names that layout files may use, a text-alignment hook for text fields, and three layout
 * attributes for corner radius and borders.
 */
#include "App/AppUIRegistration.h"

#include <nlohmann/json.hpp>

#include "App/BlueButton.h"
#include "App/BorderTextField.h"
#include "App/LottieAnimationView.h"
#include "App/ProjectTextField.h"
#include "App/R.h"
#include "App/UIViewExtension.h"
#include "App/ViewController.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "uikit/ClassRegistry.h"
#include "uikit/NibLoader.h"
#include "uikit/UITextField.h"

namespace {
// A string is tried as hex first, then as a named colour; a non-string value gives no colour.
std::optional<UIColor> layoutColor(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    auto text = value.get<std::string>();
    if (auto hex = UIColor::parseHex(text)) return UIColor(*hex);
    return UIColor::named(text);
}
}  // namespace

void registerAppUI() {
    // A colour needs its light variant; a missing dark variant falls back to the light one, so the
    // colour then looks the same in both styles.
    UIColor::setCatalog([](const std::string& name) -> std::optional<UIColor> {
        auto light = R::shared().color(name, ColorTrait::light);
        if (!light) return std::nullopt;
        auto dark = R::shared().color(name, ColorTrait::dark);
        return UIColor(*light, dark.value_or(*light));
    });
    // Names that R has no image path for give no image.
    UIImage::setCatalog([](const std::string& name) -> std::optional<UIImage> {
        auto path = R::shared().image(name);
        if (!path) return std::nullopt;
        return UIImage(name, *path);
    });
    // A font is registered only when R loads it at size 17; the loaded font is dropped and only
    // success matters.
    for (const auto& entry : R::fontEntries())
        if (R::shared().font(entry.name, 17)) UIFont::registerFont(entry.name);

    auto& registry = ClassRegistry::shared();
    // Each name here maps a class name in layout files to its type.
    registry.registerClass<ViewController>("ViewController");
    registry.registerClass<BlueButton>("BlueButton");
    registry.registerClass<BorderTextField>("BorderTextField");
    registry.registerClass<ProjectTextField>("ProjectTextField");
    registry.registerClass<LottieAnimationView>("LottieAnimationView");

    // Text fields from layout files follow the app language's direction.
    UITextField::setAwakeFromNibHook([](UITextField& field) {
        // Called only so that LangManager exists before the app language is read; its result is
        // not used.
        LangManager::shared();
        // Only "fa" aligns right; every other language aligns left.
        field.textAlignment = UserDefaultsHelper::shared().appLanguage() == "fa" ? NSTextAlignment::right : NSTextAlignment::left;
    });

    // Non-numeric values are ignored, leaving the view's radius as it was.
    NibLoader::registerAttribute("cornerRadius", [](UIView& view, const nlohmann::json& value) {
        if (value.is_number()) setCornerRadius(view, value.get<double>());
    });
    NibLoader::registerAttribute("borderWidthIB", [](UIView& view, const nlohmann::json& value) {
        if (value.is_number()) setBorderWidthIB(view, value.get<double>());
    });
    // Unlike the numeric attributes, this one always calls the setter, passing no colour when the
    // value does not resolve.
    NibLoader::registerAttribute("borderColorIB",
                                 [](UIView& view, const nlohmann::json& value) { setBorderColorIB(view, layoutColor(value)); });
}
