/*
 * Tests R, the catalogue of the app's colours, images, fonts, localized strings, storyboard scenes
 * and nibs. One test checks that every name the catalogue lists resolves in the shipped bundle.
 * The other tests build an R over a small bundle written into the case's data root, with its own
 * font folders. They check parsing, lookup order, fallbacks, and rejection of bad names and bad
 * files.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "App/R.h"
#include "foundation/Device.h"
#include "support/TestEnvironment.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // Missing parent folders are created first. The stream is a temporary, so the file is written
    // and closed before the function returns.
    std::ofstream(path) << text;
}

// Guards packaging: every name the catalogue lists must resolve in the app's bundle.
TEST(RCatalogueTest, EveryListedResourceResolvesInTheMainBundle) {
    const R& r = R::shared();
    for (const auto& name : R::colorNames()) {
        EXPECT_TRUE(r.color(name, ColorTrait::light)) << name;
        EXPECT_TRUE(r.color(name, ColorTrait::dark)) << name;
    }
    for (const auto& name : R::imageNames()) EXPECT_TRUE(r.image(name)) << name;
    for (const auto& font : R::fontEntries()) {
        auto resolved = r.font(font.name, 14);
        // A font that does not resolve ends the whole test here, because the checks below would
        // otherwise dereference an empty result.
        ASSERT_TRUE(resolved) << font.name << " (is fonts-roboto installed?)";
        EXPECT_EQ(resolved->file.filename(), font.file);
        EXPECT_EQ(resolved->pointSize, 14);
    }
    // The bundle's own English table is read directly, so each listed English text must match what
    // is shipped.
    LocalizableTable english(r.bundle.resourcePath(), R::localizableTableName, "en");
    for (const auto& entry : R::stringEntries())
        EXPECT_EQ(english.text(entry.key, {"en"}), entry.english) << entry.key;
    for (const auto& scene : R::sceneEntries())
        EXPECT_EQ(r.sceneClass(scene.storyboard, scene.identifier), scene.className);
    for (const auto& nib : R::nibNames()) EXPECT_TRUE(r.hasNib(nib)) << nib;
}

TEST(RCatalogueTest, NamesAreExactAndMissingNamesGiveNone) {
    const R& r = R::shared();
    // Each channel is its hex pair divided by 255; both traits must give this same RGBA.
    RGBA green{0x82 / 255.0, 0xB4 / 255.0, 0x5B / 255.0, 1};
    EXPECT_EQ(r.color("Green_82B45B", ColorTrait::light), green);
    EXPECT_EQ(r.color("Green_82B45B", ColorTrait::dark), green);
    EXPECT_FALSE(r.color("buttonBlue", ColorTrait::light));  // letter case counts
    EXPECT_FALSE(r.image("Home"));
    EXPECT_FALSE(r.image("nowhere"));
    EXPECT_FALSE(r.font("Roboto-Thin", 12));
    EXPECT_FALSE(r.localizable("load_loading"));
    EXPECT_FALSE(r.sceneClass("SplashAnimated", "SettingsVC"));
    EXPECT_FALSE(r.sceneClass("Main", "MainVC"));
    EXPECT_FALSE(r.hasNib("ServersVC"));
    EXPECT_EQ(r.localizable("splashText"), "Please wait\u2026");
    EXPECT_EQ(std::string(r.reuseIdentifier.settingsWithSubtitileCell), "SettingsWithSubtitileCell");
}

// A bundle of its own per case, in the case's data root.
class RFixtureTest : public CorvelTest {
protected:
    std::filesystem::path resources() const { return env.root() / "Bundle"; }
    // Only the development region is set, and the resource path is the per-case folder the tests
    // write into.
    Bundle bundle() const { return Bundle(PropertyDictionary{{"CFBundleDevelopmentRegion", "en"}}, resources()); }
    // The strings test installs a current device, and resetting it here keeps that device out of
    // the next case.
    void TearDown() override { Device::reset(); }
};

TEST_F(RFixtureTest, ColoursReadLightDarkAndAlphaAndSkipUnreadableEntries) {
    writeFile(resources() / "Colors.json", R"({
        "Both": {"light": "#FF0000", "dark": "#00ff0080"},
        "LightOnly": {"light": "#000000"},
        "BadHex": {"light": "#12"},
        "BadDark": {"light": "#000000", "dark": 5},
        "NotAnObject": "#000000"
    })");
    Bundle b = bundle();
    R r(b, {});
    EXPECT_EQ(r.color("Both", ColorTrait::light), (RGBA{1, 0, 0, 1}));
    // An eight-digit value ends with an alpha pair, so 0x80 becomes 128 / 255; lowercase hex
    // digits are accepted.
    EXPECT_EQ(r.color("Both", ColorTrait::dark), (RGBA{0, 1, 0, 128 / 255.0}));
    // With no dark entry, the light value serves both traits.
    EXPECT_EQ(r.color("LightOnly", ColorTrait::dark), (RGBA{0, 0, 0, 1}));
    // A bad entry drops only itself, since the valid entries in the same file resolve above.
    for (const char* name : {"BadHex", "BadDark", "NotAnObject", "Missing"})
        EXPECT_FALSE(r.color(name, ColorTrait::light)) << name;
}

TEST(ColorCatalogTest, ParsesHexColours) {
    struct Case {
        const char* text;
        std::optional<RGBA> expected;
    };
    // Only a # followed by exactly six or eight hex digits parses; six digits mean an alpha of 1.
    const Case cases[] = {
        {"#FFFFFF", RGBA{1, 1, 1, 1}},
        {"#0000ff00", RGBA{0, 0, 1, 0}},
        {"#82B45B", RGBA{0x82 / 255.0, 0xB4 / 255.0, 0x5B / 255.0, 1}},
        {"FFFFFF", std::nullopt},
        {"#FFF", std::nullopt},
        {"#FFFFFFF", std::nullopt},
        {"#GGGGGG", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ColorCatalog::parseHex(c.text), c.expected) << c.text;
}

TEST_F(RFixtureTest, CorruptColourFileGivesNoColours) {
    writeFile(resources() / "Colors.json", "{not json");
    Bundle b = bundle();
    // Unparsable JSON yields an empty colour table rather than an error.
    EXPECT_FALSE(R(b, {}).color("Background", ColorTrait::light));
}

TEST_F(RFixtureTest, ImagesAreFilesOfTheImagesFolderAndNamesCannotLeaveIt) {
    writeFile(resources() / "Images" / "de.svg", "<svg/>");
    writeFile(resources() / "secret.svg", "<svg/>");
    Bundle b = bundle();
    R r(b, {});
    EXPECT_EQ(r.image("de"), resources() / "Images" / "de.svg");
    // secret.svg sits one level above Images, so "../secret" names a real file. It is refused, as
    // are an absolute path, the empty name and a name with no file.
    for (const char* name : {"../secret", "/etc/passwd", "", "fr"}) EXPECT_FALSE(r.image(name)) << name;
}

TEST_F(RFixtureTest, FontsComeFromTheBundleFirstThenTheSystemFolders) {
    auto system = env.root() / "system-fonts";
    writeFile(resources() / "Fonts" / "Roboto-Bold.ttf", "bundle");
    writeFile(system / "Roboto-Bold.ttf", "system");
    writeFile(system / "Roboto-Regular.ttf", "system");
    Bundle b = bundle();
    // The absent folder comes first in the list, which shows that a missing system folder is
    // passed over.
    R r(b, {env.root() / "absent", system});
    // The bundle's Fonts folder wins over a system folder that holds the same file.
    EXPECT_EQ(r.font("Roboto-Bold", 17)->file, resources() / "Fonts" / "Roboto-Bold.ttf");
    EXPECT_EQ(r.font("Roboto-Regular", 14)->file, system / "Roboto-Regular.ttf");
    EXPECT_FALSE(r.font("Roboto-Medium", 14));  // listed, but no file anywhere
}

TEST_F(RFixtureTest, StringsFollowTheUsersLanguageAndFallBackToBuiltInEnglish) {
    writeFile(resources() / "en.lproj" / "Localizable.json", R"({"splashTitle": "Loading"})");
    writeFile(resources() / "fa.lproj" / "Localizable.json", R"({"splashTitle": "FA title", "privacy_btn": 3})");
    writeFile(resources() / "pt-BR.lproj" / "Localizable.json", R"({"splashTitle": "BR title"})");
    writeFile(resources() / "de.lproj" / "Localizable.json", "not json");
    Bundle b = bundle();
    R r(b, {});
    struct Case {
        std::vector<std::string> languages;
        const char* key;
        std::string expected;
    };
    // fa-IR falls back to the fa table, while pt-PT matches neither its own table nor pt-BR, so
    // the English table answers. A key missing from the chosen table, a non-text value, or an
    // unreadable table each fall through to the built-in English text.
    const Case cases[] = {
        {{"fa-IR"}, "splashTitle", "FA title"},
        {{"fa"}, "splashText", "Please wait\u2026"},  // table lacks the key
        {{"fa"}, "privacy_btn", "Agree and Continue"},  // not text in the table
        {{"de"}, "splashText", "Please wait\u2026"},    // unreadable table
        {{"sv", "fa"}, "splashTitle", "FA title"},      // first language the bundle carries
        {{"pt-BR"}, "splashTitle", "BR title"},
        {{"pt-PT"}, "splashTitle", "Loading"},
        {{}, "privacy_title", "Your Privacy Comes First"},
    };
    for (const auto& c : cases) {
        r.string.preferredLanguages = c.languages;
        EXPECT_EQ(r.localizable(c.key), c.expected) << c.key << " in " << (c.languages.empty() ? "" : c.languages[0]);
    }

    // Left empty, the device's choice decides.
    r.string.preferredLanguages.reset();
    DeviceInfo device;
    device.preferredLanguages = {"fa-IR", "en-US"};
    // The device lists fa-IR first, so the fa table answers, just as in the first case above.
    Device::setCurrent(device);
    EXPECT_EQ(r.localizable("splashTitle"), "FA title");
}

}  // namespace
