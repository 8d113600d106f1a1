/*
 * Gives access to the bundle's resources: named colours, SVG images, fonts, localized texts, scene
 * classes and layout names. Each kind has a fixed list here; a lookup answers only for listed
 * names and, for files, only when the file exists. Texts come from the bundle's language tables,
 * with the English built in here as the fallback.
 */
#include "App/R.h"

#include <algorithm>
#include <system_error>

#include "App/BundleInfo.h"
#include "foundation/Device.h"

namespace {

// HTML text: the lines are separated by br tags, and the policy is a link.
const char* const privacyText =
    "Corvel VPN is built to protect your privacy, so we collect only what the VPN needs to work:"
    "<br> - Device information such as operating system version, device model, language and screen size."
    "<br> - Your e-mail address, for signing in."
    "<br> - Anonymous analytics, for performance and error tracking."
    "<br><br>We keep no access logs, we never sell your information, and we do not track your online activity."
    "<br><br>To learn more, read our <a href=\"https://corvelvpn.com/privacy\">privacy policy</a>.";

// "en" is used when the Info has no development region, which shows up as the warning sign.
std::string developmentRegionOf(const Bundle& bundle) {
    std::string region = BundleInfo::developmentRegion(bundle);
    return region == BundleInfo::missingValue ? "en" : region;
}

// Rejects empty names, slashes and NUL characters, so name plus ".svg" is a file directly inside
// Images.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Any file system error counts as "not a file".
bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

// The shared instance is built from the main bundle on first use; the function-local static makes
// that thread-safe.
const R& R::shared() {
    static const R instance(Bundle::main());
    return instance;
}

R::R(const Bundle& bundle, std::vector<std::filesystem::path> systemFontFolders)
    : bundle(bundle),
      string{&bundle, std::nullopt},
      colors_(bundle.resourcePath() / "Colors.json"),
      localizableTable_(bundle.resourcePath(), localizableTableName, developmentRegionOf(bundle)),
      systemFontFolders_(std::move(systemFontFolders)) {}

std::optional<RGBA> R::color(const std::string& name, ColorTrait trait) const { return colors_.color(name, trait); }

// Only SVG files are looked up; a name with no such file gives none.
std::optional<std::filesystem::path> R::image(const std::string& name) const {
    if (!isPlainFileName(name)) return std::nullopt;
    auto path = bundle.resourcePath() / "Images" / (name + ".svg");
    if (!isFile(path)) return std::nullopt;
    return path;
}

// Only fonts listed in fontEntries are served. The bundle's Fonts folder is tried first, then the
// system folders in order, and the first file that exists wins. For example, "Roboto-Bold" tries
// Fonts/Roboto-Bold.ttf before each system folder.
std::optional<R::Font> R::font(const std::string& name, double pointSize) const {
    const auto& entries = fontEntries();
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const FontEntry& e) { return e.name == name; });
    if (entry == entries.end()) return std::nullopt;
    std::vector<std::filesystem::path> folders{bundle.resourcePath() / "Fonts"};
    folders.insert(folders.end(), systemFontFolders_.begin(), systemFontFolders_.end());
    for (const auto& folder : folders) {
        auto path = folder / entry->file;
        if (isFile(path)) return Font{name, path, pointSize};
    }
    return std::nullopt;
}

// A key that is missing from stringEntries gives none, even when a language table has it.
// string.preferredLanguages overrides the device's languages, and when the table lacks the key the
// built-in English is used.
std::optional<std::string> R::localizable(const std::string& key) const {
    const auto& entries = stringEntries();
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const StringEntry& e) { return e.key == key; });
    if (entry == entries.end()) return std::nullopt;
    const auto& languages = string.preferredLanguages ? *string.preferredLanguages
                                                      : Device::current().preferredLanguages;
    return localizableTable_.text(key, languages).value_or(entry->english);
}

// The first scene matching both the storyboard and the identifier gives the class name.
std::optional<std::string> R::sceneClass(const std::string& storyboard, const std::string& identifier) const {
    for (const auto& scene : sceneEntries())
        if (scene.storyboard == storyboard && scene.identifier == identifier) return scene.className;
    return std::nullopt;
}

bool R::hasNib(const std::string& name) const {
    const auto& names = nibNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

const std::vector<std::string>& R::colorNames() {
    static const std::vector<std::string> names{
        "AccentColor", "Background", "ButtonBlue", "Green_82B45B", "HeaderText", "MainText", "RedProject",
        "ServerStatusColor", "SubText", "backgroundControls", "bannerColor", "borderColor", "borderDark",
        "borderLight", "borderTabColor", "premiumPeriodBackground", "premiumPeriodBackgroundSelected",
        "serverSelected", "tabBarBackground", "rowBackgroundSelected",
    };
    return names;
}

const std::vector<std::string>& R::imageNames() {
    static const std::vector<std::string> names{
        "home", "settings", "backArrow", "flash",
        "settingsS", "helpS", "userS", "infoS", "shareS", "rateAppS",
        "FAQ", "questionS", "logS",
        "autoStartS", "killSwitch", "proxyS", "themS", "langIcon",
        "colorAutoTheme", "colorLightTheme", "colorDarkTheme",
        "radioOn", "radioOff", "checkboxSelected", "checkboxUnselected",
        "close", "backGrey", "copy", "googleLogo", "appleLogo",
        "chevronDown", "checkMark", "appIcon",
    };
    return names;
}

// Each font's name paired with its file name, the same in the bundle and in the system folders.
const std::vector<R::FontEntry>& R::fontEntries() {
    static const std::vector<FontEntry> entries{
        {"Roboto-Regular", "Roboto-Regular.ttf"},
        {"Roboto-Medium", "Roboto-Medium.ttf"},
        {"Roboto-Bold", "Roboto-Bold.ttf"},
        {"Roboto-Black", "Roboto-Black.ttf"},
    };
    return entries;
}

const std::vector<R::SceneEntry>& R::sceneEntries() {
    static const std::vector<SceneEntry> entries{
        {"SplashAnimated", "SplashAnimatedVC", "SplashAnimatedVC"},
        {"SplashAnimated", "PrivacyVC", "PrivacyVC"},
        {"Onboarding", "OnboardingScrollViewVC", "OnboardingScrollViewVC"},
        {"ServerList", "ServersVC", "ServersVC"},
        {"Settings", "SettingsVC", "SettingsVC"},
    };
    return entries;
}

const std::vector<std::string>& R::nibNames() {
    static const std::vector<std::string> names{
        "MainVC", "AuthVC", "EnterCodeVC", "SettingsAccountVC", "AboutNewVC", "QuestionVC",
        "SendRequestVC", "SendRequestResultVC", "StatusVPNView", "SearchFieldView", "OnboardingItemView",
        "ThemeQuestionCell", "ServeCell",
    };
    return names;
}

// The built-in English of each key that localizable serves.
const std::vector<R::StringEntry>& R::stringEntries() {
    static const std::vector<StringEntry> entries{
        {"splashTitle", "Loading"},
        {"splashText", "Please wait\xE2\x80\xA6"},  // ends in U+2026
        {"privacy_title", "Your Privacy Comes First"},
        {"privacy_text", privacyText},
        {"privacy_btn", "Agree and Continue"},
        // Texts the language pack may carry; these serve where it does not.
        {"language_not_saved", "The language could not be saved."},
        {"proxy_server_invalid", "The proxy server must be a host name, an IPv4 address or an IPv6 address in brackets."},
        {"proxy_port_invalid", "The proxy port must be a number from 1 to 65535."},
        {"proxy_password_not_saved", "The proxy password could not be kept in the keychain, so the proxy settings were not saved."},
        {"change_not_saved", "The change could not be saved. Make some space on the device and try again."},
        {"textsSaveFailedTitle", "Not enough space"},
        {"textsSaveFailed", "The app's texts could not be saved. Make some space on the device and try again."},
        {"tryAgain", "Try again"},
        {"keychain_unreachable",
         "The keyring cannot be reached, so the sign-in cannot be kept. Start or unlock the desktop's keyring and try again."},
        {"browser_unavailable", "The browser could not be opened. Set a default web browser and try again."},
    };
    return entries;
}

// Folders for the Roboto font files, searched in this order after the bundle's own Fonts folder
// when they are passed to the constructor.
std::vector<std::filesystem::path> R::defaultSystemFontFolders() {
    return {
        "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF",
        "/usr/share/fonts/truetype/roboto/hinted",
        "/usr/share/fonts/truetype/roboto",
    };
}
