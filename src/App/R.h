#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "App/ColorCatalog.h"
#include "App/LocalizableTable.h"
#include "foundation/AttributedString.h"
#include "foundation/Bundle.h"

// The catalogue of every resource the code refers to by name: colours, images,
// fonts, storyboard scenes, nibs, localizable strings, cell reuse identifiers
// and entitlements. The name tables are the contract with the resource bundle;
// each lookup answers none for a name the bundle lacks.
class R {
public:
    struct Font {
        std::string name;
        std::filesystem::path file;
        double pointSize = 0;
    };
    struct FontEntry {
        std::string name;
        std::string file;
    };
    struct SceneEntry {
        std::string storyboard;
        std::string identifier;
        std::string className;
    };
    struct StringEntry {
        std::string key;
        std::string english;  // built in; serves when the user's table lacks the key
    };

    // Context of string lookups. The app leaves preferredLanguages empty so the
    // device's language choice decides.
    struct StringContext {
        const Bundle* bundle = nullptr;
        std::optional<std::vector<std::string>> preferredLanguages;
    };

    // One identifier per table or collection cell class: the class's name.
    struct ReuseIdentifiers {
        static constexpr const char* serveCell = "ServeCell";
        static constexpr const char* searchServerCell = "SearchServerCell";
        static constexpr const char* settingsSimpleCell = "SettingsSimpleCell";
        static constexpr const char* settingsSwitchCell = "SettingsSwitchCell";
        static constexpr const char* settingsSubtitleSwitchCell = "SettingsSubtitleSwitchCell";
        static constexpr const char* settingsWithSubtitileCell = "SettingsWithSubtitileCell";
        static constexpr const char* settingsRadioCell = "SettingsRadioCell";
        static constexpr const char* authButtonCell = "AuthButtonCell";
        static constexpr const char* onboardingCell = "OnboardingCell";
    };

    // What the signed app carries; nothing reads these at run time.
    struct Entitlements {
        static constexpr std::array<std::string_view, 2> networkExtension{"app-proxy-provider",
                                                                          "packet-tunnel-provider"};
        static constexpr std::array<std::string_view, 1> vpnApi{"allow-vpn"};
        static constexpr std::array<std::string_view, 1> applicationGroups{"group.com.zuraruvov.team"};
        static constexpr std::array<std::string_view, 1> keychainAccessGroups{
            "$(AppIdentifierPrefix)group.com.zuraruvov.team"};
        static constexpr std::array<std::string_view, 1> appleSignIn{"Default"};
        static constexpr std::string_view apsEnvironment = "development";
        static constexpr bool appSandbox = true;
        static constexpr bool audioInput = true;
        static constexpr bool camera = true;
        static constexpr bool networkClient = true;
    };

    // Built once, on the main bundle.
    static const R& shared();

    // Fonts are looked up in the bundle's Fonts folder first, then in these.
    explicit R(const Bundle& bundle,
               std::vector<std::filesystem::path> systemFontFolders = defaultSystemFontFolders());

    const Bundle& bundle;
    Entitlements entitlements;
    ReuseIdentifiers reuseIdentifier;
    StringContext string;

    std::optional<RGBA> color(const std::string& name, ColorTrait trait) const;
    // The SVG file of an image; location icons are looked up by the name the
    // service sends, so only a plain file name is accepted.
    std::optional<std::filesystem::path> image(const std::string& name) const;
    std::optional<Font> font(const std::string& name, double pointSize) const;
    // The text of a catalogued key in the user's language, else its built-in
    // English text; none for a key the catalogue does not know.
    std::optional<std::string> localizable(const std::string& key) const;
    // The class a storyboard scene must have, or none when there is no such scene.
    std::optional<std::string> sceneClass(const std::string& storyboard, const std::string& identifier) const;
    bool hasNib(const std::string& name) const;

    static const std::vector<std::string>& colorNames();
    static const std::vector<std::string>& imageNames();
    static const std::vector<FontEntry>& fontEntries();
    static const std::vector<SceneEntry>& sceneEntries();
    static const std::vector<std::string>& nibNames();
    static const std::vector<StringEntry>& stringEntries();

    static constexpr const char* localizableTableName = "Localizable";
    static std::vector<std::filesystem::path> defaultSystemFontFolders();

private:
    ColorCatalog colors_;
    LocalizableTable localizableTable_;
    std::vector<std::filesystem::path> systemFontFolders_;
};
