/*
 * Drives the settings screens through the fixture's window with hit-tested taps, a keyboard and
 * the manual clock, and checks what is shown and what is stored. The cell, switchAt and switchOn
 * helpers read rows of the top page's table by cell class and yield nothing when the row is
 * missing or of another class, so a wrong layout fails an expectation instead of crashing. Tests
 * cover pushing sub-pages and returning, the sign-in row, the proxy page's collapsing login rows,
 * editing proxy values through alerts and keys, and the weakly held proxy update hook. They also
 * cover cell rendering in both layout directions and the help and share links.
 */
#include <fstream>
#include <limits>

#include "SettingsFixture.h"
#include "platform/foundation/ScopedEnv.h"
#include "Settings/AuthButtonCell.h"
#include "Settings/SettingsActions.h"
#include "uikit/UIActivityViewController.h"
#include "window/KeyboardInput.h"
#include "Settings/SettingsPages.h"
#include "Settings/SettingsRadioCell.h"
#include "Settings/SettingsSubtitleSwitchCell.h"
#include "Settings/SettingsSwitchCell.h"
#include "Settings/SettingsWithSubtitileCell.h"

class SettingsScreenTest : public SettingsTest {
protected:
    template <class Cell>
    std::shared_ptr<Cell> cell(int index) const {
        // Null when the cell at that row is of another class or there is no cell.
        return std::dynamic_pointer_cast<Cell>(table()->cellForRow({0, index}));
    }
    // The switch of a switch row; none without the row or its switch.
    template <class Cell>
    std::shared_ptr<UISwitch> switchAt(int index) const {
        auto row = cell<Cell>(index);
        // The cell holds its switch weakly, so lock gives null once the switch is gone.
        return row ? row->switchControl.lock() : nullptr;
    }
    // Whether the switch of a switch row shows on; none without it.
    template <class Cell>
    std::optional<bool> switchOn(int index) const {
        auto toggle = switchAt<Cell>(index);
        return toggle ? std::optional<bool>(toggle->isOn()) : std::nullopt;
    }
};

// Rows answer a tap on the row, switch rows only a tap on their switch; a
// sub-page is pushed with its title and rebuilds its parent on the way back.
TEST_F(SettingsScreenTest, TapsRunRowActionsAndOpenSubPages) {
    open(TypeSettings::main);
    ASSERT_EQ(top()->title(), "Settings");
    // Row 1 is Application, because the signed-out main page starts with the sign-in row.
    ASSERT_TRUE(tapRow(1));
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(top()->presenter->type(), TypeSettings::settingsApp);
    EXPECT_EQ(top()->title(), "Application");
    EXPECT_TRUE(top()->hidesBottomBarWhenPushed);
    EXPECT_FALSE(navigation->isNavigationBarHidden());

    auto& settings = UserDefaultsHelper::shared();
    ASSERT_TRUE(tapRow(0));
    EXPECT_FALSE(settings.autoStartEnabled()) << "a tap on a switch row outside the switch";
    ASSERT_TRUE(tap(switchAt<SettingsSubtitleSwitchCell>(0)));
    EXPECT_TRUE(settings.autoStartEnabled());
    EXPECT_EQ(switchOn<SettingsSubtitleSwitchCell>(0), true);
    // Turning the switch on and off each logs its own event name.
    EXPECT_TRUE(logged("settings_app.btn.enable_autoconnect"));
    ASSERT_TRUE(tap(switchAt<SettingsSubtitleSwitchCell>(0)));
    EXPECT_FALSE(settings.autoStartEnabled());
    EXPECT_TRUE(logged("sttings_app.btn.disable_autoconnect"));

    // Row 3 of the application page is Theme.
    ASSERT_TRUE(tapRow(3));
    ASSERT_EQ(navigation->viewControllers().size(), 3u);
    EXPECT_EQ(top()->presenter->type(), TypeSettings::appTheme);
    EXPECT_EQ(top()->title(), "Theme");
    EXPECT_EQ(titles(), (std::vector<std::string>{"System", "Light", "Dark"}));

    // The kill switch changes only in storage while the theme page is on top, so only a rebuild on
    // return can show it on the application page.
    settings.setKillSwitchEnabled(true);
    navigation->popViewController(false);
    settle();
    EXPECT_TRUE(row(1)->selected) << "the page is rebuilt from the stored settings on return";
    EXPECT_EQ(switchOn<SettingsSubtitleSwitchCell>(1), true);
}

TEST_F(SettingsScreenTest, SignInButtonRowHasNoSeparatorAndOpensSignIn) {
    std::vector<std::string> asked;
    auto signInScreen = std::make_shared<UIViewController>();
    // The factory records the title it is asked with and returns a fixed screen, so the test can
    // compare it with what gets presented.
    screens->signIn = [&](const std::string& title) {
        asked.push_back(title);
        return signInScreen;
    };
    open(TypeSettings::main);
    auto button = cell<AuthButtonCell>(0);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->regButton.lock()->title(UIControlStateNormal), "Sign in");
    // The sign-in row's right inset is the largest double, pushing its separator out of reach,
    // while the six rows below keep 16 on each side.
    EXPECT_EQ(button->separatorInset.right, std::numeric_limits<double>::max());
    for (int i = 1; i < 7; ++i) {
        auto row = table()->cellForRow({0, i});
        ASSERT_TRUE(row) << i;
        EXPECT_EQ(row->separatorInset, (UIEdgeInsets{0, 16, 0, 16})) << i;
    }

    // (4, 4) in the row's own coordinates lands beside the button rather than on it.
    ASSERT_TRUE(tap(button, CGPoint{4, 4})) << "the row itself does nothing";
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(tap(button->regButton.lock()));
    EXPECT_EQ(asked, std::vector<std::string>{"Sign in"});
    EXPECT_EQ(presented(), signInScreen);
    EXPECT_EQ(signInScreen->modalPresentationStyle, UIModalPresentationStyle::fullScreen);
}

TEST_F(SettingsScreenTest, LoginRowsCollapseUntilTheProxyNeedsALogin) {
    open(TypeSettings::proxy, "settings_app_proxy");
    // Row 7's top is recorded before the login rows expand.
    const double checkTop = table()->rectForRow({0, 7}).origin.y;
    EXPECT_EQ(table()->rectForRow({0, 5}).size.height, SettingsVC::collapsedRowHeight);
    EXPECT_EQ(table()->rectForRow({0, 6}).size.height, SettingsVC::collapsedRowHeight);
    // Row 4, Login required, keeps its full height while the two login rows below it are
    // collapsed.
    EXPECT_GT(table()->rectForRow({0, 4}).size.height, 40);

    ASSERT_TRUE(tap(switchAt<SettingsSwitchCell>(4)));
    EXPECT_TRUE(UserDefaultsHelper::shared().proxyAuth());
    EXPECT_GT(table()->rectForRow({0, 5}).size.height, 40);
    EXPECT_GT(table()->rectForRow({0, 6}).size.height, 40);
    // Both login rows grow past 40, so row 7 must move down by more than 80.
    EXPECT_GT(table()->rectForRow({0, 7}).origin.y, checkTop + 80);
    // The rows grow over the row animation's time.
    auto check = table()->cellForRow({0, 7});
    ASSERT_TRUE(check);
    // The cell's on-screen frame lags its target until one unit of the clock lets the row
    // animation end.
    EXPECT_LT(check->presentationFrame().origin.y, table()->rectForRow({0, 7}).origin.y);
    env.advance(1);
    EXPECT_EQ(check->presentationFrame().origin.y, table()->rectForRow({0, 7}).origin.y);

    ASSERT_TRUE(tap(switchAt<SettingsSwitchCell>(4)));
    EXPECT_FALSE(UserDefaultsHelper::shared().proxyAuth());
    EXPECT_EQ(table()->rectForRow({0, 5}).size.height, SettingsVC::collapsedRowHeight);
}

TEST_F(SettingsScreenTest, ProxyValuesAreEditedInMemory) {
    auto& proxy = ProxyManager::shared();
    proxy.setServer("10.0.0.2");
    proxy.setPassword("old");
    open(TypeSettings::proxy, "settings_app_proxy");

    ASSERT_TRUE(tapRow(2));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Server");
    ASSERT_EQ(alert()->textFields().size(), 1u);
    EXPECT_EQ(alert()->textFields()[0]->text(), "10.0.0.2");
    alert()->textFields()[0]->setText("10.0.0.9");
    // Cancel drops the edited text, so the manager keeps its value.
    answer("Cancel");
    EXPECT_EQ(proxy.server(), "10.0.0.2");

    ASSERT_TRUE(tapRow(3));
    ASSERT_TRUE(alert());
    alert()->textFields().at(0)->setText("8080");
    answer("Save");
    EXPECT_EQ(proxy.port(), "8080");
    EXPECT_EQ(row(3)->subtitle, "8080");
    // The new port lives only in the proxy manager and the page; the stored port stays empty.
    EXPECT_EQ(UserDefaultsHelper::shared().proxyPort(), "") << "stored only after a check";

    ASSERT_TRUE(tapRow(6));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->textFields().at(0)->text(), "") << "the password is never shown";
    alert()->textFields().at(0)->setText("");
    answer("Save");
    EXPECT_EQ(proxy.password(), "");

    ASSERT_TRUE(tapRow(1));
    ASSERT_TRUE(alert());
    // The type chooser is an action sheet with three actions, the last one being cancel.
    EXPECT_EQ(alert()->preferredStyle(), UIAlertControllerStyle::actionSheet);
    EXPECT_EQ(alert()->title(), "Type");
    ASSERT_EQ(alert()->actions().size(), 3u);
    EXPECT_EQ(alert()->actions()[2]->style, UIAlertActionStyle::cancel);
    answer("Cancel");
    // Cancelling keeps https, the type this test started with.
    EXPECT_EQ(proxy.typeProxy(), TypeProxy::https);
    ASSERT_TRUE(tapRow(1));
    // The action is chosen by its title "socks5", while the row shows "SOCKS5".
    answer("socks5");
    EXPECT_EQ(proxy.typeProxy(), TypeProxy::socks5);
    EXPECT_EQ(row(1)->subtitle, "SOCKS5");
}

// With keys only: the Server pop-up takes typing as it opens, Escape leaves
// it unsaved, and Save keeps what was typed.
TEST_F(SettingsScreenTest, TheServerPopUpTakesKeysAtOnceAndEscapeCancelsIt) {
    auto& proxy = ProxyManager::shared();
    proxy.setServer("10.0.0.2");
    open(TypeSettings::proxy, "settings_app_proxy");
    // Keys are delivered to this window, to whatever field is focused.
    KeyboardInput keyboard(window, {});

    ASSERT_TRUE(tapRow(2));
    keyboard.key(WindowKey::backspace, false);
    keyboard.text("7");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->textFields().at(0)->text(), "10.0.0.7");
    keyboard.key(WindowKey::escape, false);
    env.advance(1);
    settle();
    EXPECT_FALSE(presented());
    EXPECT_EQ(proxy.server(), "10.0.0.2");

    ASSERT_TRUE(tapRow(2));
    // "0" is appended to the unchanged value, giving 10.0.0.20.
    keyboard.text("0");
    answer("Save");
    EXPECT_EQ(proxy.server(), "10.0.0.20");
    keyboard.text("lost");
    EXPECT_EQ(proxy.server(), "10.0.0.20") << "no field of the closed pop-up takes typing";
}

TEST_F(SettingsScreenTest, PushedProxyChangesRedrawTheLastProxyPageWhileItLives) {
    auto page = open(TypeSettings::proxy, "settings_app_proxy");
    ProxyManager::shared().setServer("192.168.1.7");
    // Opening the proxy page has placed an update hook on the shared manager; calling it redraws
    // the rows from the manager.
    auto update = ProxyManager::shared().updateSwitch();
    ASSERT_TRUE(update);
    update(false);
    EXPECT_EQ(row(2)->subtitle, "192.168.1.7");

    std::weak_ptr<SettingsVC> weak = page;
    // Every strong reference is dropped: the local, the window root and the navigation.
    page.reset();
    window->setRootViewController(nullptr);
    navigation.reset();
    settle();
    EXPECT_TRUE(weak.expired()) << "the proxy page's hook keeps its screen weakly";
    // The hook stays callable after its page is gone; this call only needs to return.
    update(true);
}

TEST_F(SettingsScreenTest, CellsShowTheirRow) {
    auto load = [](const char* name) {
        // Loads the nib and returns its first SettingsMainCell, or null when it has none.
        for (auto& object : NibLoader::instantiate(name, nullptr))
            if (auto cell = std::dynamic_pointer_cast<SettingsMainCell>(object)) return cell;
        return std::shared_ptr<SettingsMainCell>{};
    };
    auto rowWith = [](std::optional<UIImage> icon, bool selected, std::optional<UIImage> additional = std::nullopt) {
        auto row = std::make_shared<SettingsCellModel>();
        row->title = "Title";
        row->subtitle = "Subtitle";
        row->icon = std::move(icon);
        row->selected = selected;
        row->additional = std::move(additional);
        return row;
    };
    auto subtitle = std::dynamic_pointer_cast<SettingsWithSubtitileCell>(load("SettingsWithSubtitileCell"));
    ASSERT_TRUE(subtitle);
    subtitle->setModel(rowWith(UIImage::named("helpS"), true));
    // With an icon, the image width is 24 and the leading space 16; without one, both collapse to
    // 0.
    EXPECT_EQ(subtitle->imageWidth.lock()->constant(), 24);
    EXPECT_EQ(subtitle->leftSpace.lock()->constant(), 16);
    ASSERT_TRUE(subtitle->iconImageView.lock()->image);
    EXPECT_EQ(subtitle->iconImageView.lock()->image->name(), "helpS");
    ASSERT_TRUE(subtitle->shevron.lock()->image);
    EXPECT_FALSE(subtitle->shevron.lock()->image->isFlipped());
    subtitle->setModel(rowWith(std::nullopt, true));
    EXPECT_EQ(subtitle->imageWidth.lock()->constant(), 0);
    EXPECT_EQ(subtitle->leftSpace.lock()->constant(), 0);

    auto radio = std::dynamic_pointer_cast<SettingsRadioCell>(load("SettingsRadioCell"));
    ASSERT_TRUE(radio);
    // A selected radio row shows radioOn, and an additional image widens its slot to 24.
    radio->setModel(rowWith(std::nullopt, true, UIImage::named("colorDarkTheme")));
    ASSERT_TRUE(radio->radioImageView.lock()->image);
    EXPECT_EQ(radio->radioImageView.lock()->image->name(), "radioOn");
    EXPECT_EQ(radio->imageConst.lock()->constant(), 24);
    radio->setModel(rowWith(std::nullopt, false));
    ASSERT_TRUE(radio->radioImageView.lock()->image);
    EXPECT_EQ(radio->radioImageView.lock()->image->name(), "radioOff");
    EXPECT_EQ(radio->imageConst.lock()->constant(), 0);
    EXPECT_EQ(radio->leftSpaceConst.lock()->constant(), 0);

    auto toggle = std::dynamic_pointer_cast<SettingsSwitchCell>(load("SettingsSwitchCell"));
    ASSERT_TRUE(toggle);
    toggle->setModel(rowWith(std::nullopt, true));
    EXPECT_TRUE(toggle->switchControl.lock()->isOn());
    EXPECT_EQ(toggle->switchControl.lock()->semanticContentAttribute(), UISemanticContentAttribute::unspecified);
    // A null model clears the title and turns the switch off.
    toggle->setModel(nullptr);
    EXPECT_EQ(toggle->nameLabel.lock()->text(), "");
    EXPECT_FALSE(toggle->switchControl.lock()->isOn());

    // The new language takes effect on the next fill of each cell.
    UserDefaultsHelper::shared().setAppLanguage("fa");
    subtitle->setModel(rowWith(std::nullopt, true));
    subtitle->setModel(rowWith(std::nullopt, true));
    ASSERT_TRUE(subtitle->shevron.lock()->image);
    EXPECT_TRUE(subtitle->shevron.lock()->image->isFlipped()) << "mirrored once, however often it is filled";
    toggle->setModel(rowWith(std::nullopt, false));
    // After the switch to "fa", the switch lays out right to left.
    EXPECT_EQ(toggle->switchControl.lock()->effectiveUserInterfaceLayoutDirection(), UIUserInterfaceLayoutDirection::rightToLeft);
}

TEST_F(SettingsScreenTest, HelpAndShareRows) {
    open(TypeSettings::help, "settings_help");
    ASSERT_TRUE(tapRow(0));
    ASSERT_EQ(opener->opened().size(), 1u);
    // The link comes from the start-up reply cached in SetUp.
    EXPECT_EQ(opener->opened()[0].absoluteString(), "https://corvel.test/faq");
    ASSERT_FALSE(eventNames().empty());
    EXPECT_EQ(eventNames().back(), "help.btn.faq");

    // Only web links leave the app.
    auto& settings = UserDefaultsHelper::shared();
    for (const char* link : {"javascript:alert(1)", "file:///etc/passwd", "https://", ""}) {
        // Each link replaces faq_link in the cached reply, and none may add to the single link
        // opened so far, including a bare scheme and an empty string.
        auto item = loadCodable(settings.userDefaults(), settings.kUserSettings).value();
        item.faq_link = link;
        saveCodable(settings.userDefaults(), item, settings.kUserSettings);
        ASSERT_TRUE(tapRow(0));
        EXPECT_EQ(opener->opened().size(), 1u) << link;
    }

    // The shared address is the build's store page, asking for a review.
    const auto info = env.root() / "Info.json";
    std::ofstream(info) << R"({"CorvelAppStoreURL": "https://apps.apple.com/app/id4242424242"})";
    // The variable is set only for this scope, so the build information is read from the file just
    // written.
    ScopedEnv storeBuild("CORVEL_INFO_FILE", info.string());
    open(TypeSettings::main);
    // Row 5 of the signed-out main page is Share the app, one lower than in the plain list because
    // of the sign-in row.
    ASSERT_TRUE(tapRow(5));
    auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(presented());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->activityItems.size(), 1u);
    // The store address from the build information gets a review query appended.
    EXPECT_EQ(std::any_cast<URL>(sheet->activityItems[0]).absoluteString(),
              "https://apps.apple.com/app/id4242424242?action=write-review");
    // The share sheet is anchored to the top page's view.
    EXPECT_EQ(sheet->sourceView.lock(), top()->view());
    ASSERT_FALSE(eventNames().empty());
    EXPECT_EQ(eventNames().back(), "settings.btn.share_app");
}
