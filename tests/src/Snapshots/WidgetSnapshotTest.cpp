/*
 * Renders app screens and dialogs with the app's registered resources and checks each against a
 * stored reference image through SnapshotTester. The fixture registers the app UI, then resets the
 * shared application, appearance, screen and layout search path before each test, and resets
 * screen, application and search paths again afterwards. Most tests loop over light and dark, set
 * the screen's system style, build a fresh view, lay it out and name the reference by style.
 * SignInScreen loads its view from a layout file and binds two outlets by name; the first test
 * checks those bindings before comparing.
 */
#include <gtest/gtest.h>

#include "App/AppUIRegistration.h"
#include "App/BlueButton.h"
#include "App/BorderTextField.h"
#include "App/ViewController.h"
#include "snapshot/SnapshotTester.h"
#include "support/TestEnvironment.h"
#include "uikit/NibLoader.h"
#include "uikit/UIActivityViewController.h"
#include "uikit/UIAlertController.h"
#include "uikit/UIApplication.h"
#include "uikit/UIAppearance.h"
#include "uikit/UILabel.h"
#include "uikit/UIScreen.h"

namespace {
// The shared widgets on a base screen, loaded from a layout file as the app does.
class SignInScreen : public ViewController {
public:
    // The name is the layout to load, looked up in the one search path the fixture adds.
    SignInScreen() : ViewController(std::string("SnapshotSignIn")) {}
    // Held weakly, as outlets: the loaded view tree owns the widgets, and the test has to lock
    // these to see whether binding happened.
    std::weak_ptr<BorderTextField> emailField;
    std::weak_ptr<BlueButton> sendButton;

protected:
    // Maps outlet names in the layout to the two weak fields; chaining to the base keeps the base
    // controller's own connections declared as well.
    void declareConnections(Connections& c) override {
        ViewController::declareConnections(c);
        c.outlet("emailField", emailField);
        c.outlet("sendButton", sendButton);
    }
};
}  // namespace

// The app's real colours, images and fonts.
class WidgetSnapshotTest : public CorvelTest {
protected:
    // Registration happens first, and then every shared singleton this file touches is reset. The
    // search path list is cleared before the snapshot layout directory is added, so it is the only
    // place layouts are found.
    WidgetSnapshotTest() {
        registerAppUI();
        UIApplication::shared().reset();
        UIAppearance::reset();
        UIScreen::main().reset();
        NibLoader::clearSearchPaths();
        NibLoader::addSearchPath(CORVEL_SNAPSHOT_TEST_LAYOUTS);
    }
    // Undoes the system style set by the loops and the added search path, so they don't carry into
    // later tests.
    ~WidgetSnapshotTest() override {
        UIScreen::main().reset();
        UIApplication::shared().reset();
        NibLoader::clearSearchPaths();
    }

    // verify returns a bool, so each comparison is wrapped in EXPECT_TRUE and one mismatch doesn't
    // stop the remaining styles.
    SnapshotTester snapshots;
};

TEST_F(WidgetSnapshotTest, SignInWidgetsInLightAndDark) {
    // Each pass builds a new screen, so nothing styled under light is reused under dark.
    for (auto style : {UIUserInterfaceStyle::light, UIUserInterfaceStyle::dark}) {
        // Widgets resolve some colours when styled, so the system style is set first.
        UIScreen::main().setSystemInterfaceStyle(style);
        auto screen = std::make_shared<SignInScreen>();
        screen->loadViewIfNeeded();
        // ASSERT ends the test before the snapshot if either outlet wasn't bound by the layout.
        ASSERT_TRUE(screen->emailField.lock() && screen->sendButton.lock());
        // The style picks the reference name, for example dark gives sign_in_dark and light gives
        // sign_in_light.
        EXPECT_TRUE(snapshots.verify(*screen->view(), style == UIUserInterfaceStyle::dark ? "sign_in_dark" : "sign_in_light"));
    }
}

// No system style is set here, so colours resolve under whatever style the reset screen starts
// with.
TEST_F(WidgetSnapshotTest, PersianLabelRunsRightToLeft) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 390, 140));
    root->setBackgroundColor(UIColor::named("Background"));
    root->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
    auto title = std::make_shared<UILabel>(CGRect(20, 20, 350, 34));
    title->setText("اتصال برقرار شد");
    title->font = UIFont("Roboto-Bold", 24);
    // named is dereferenced for a plain colour here, so this named entry has to be among the
    // registered resources.
    title->textColor = *UIColor::named("HeaderText");
    auto text = std::make_shared<UILabel>(CGRect(20, 60, 350, 60));
    text->setText("برای قطع اتصال، کلید را به چپ بکشید. زمان اتصال: 12:05");
    text->font = UIFont("Roboto-Regular", 16);
    text->textColor = *UIColor::named("SubText");
    // 0 removes the line limit, so the longer text wraps inside its 350-wide, 60-high frame.
    text->numberOfLines = 0;
    root->addSubview(title);
    root->addSubview(text);
    EXPECT_TRUE(snapshots.verify(*root, "persian_label_rtl"));
}

// An alert's card over the dimmed screen; a long message wraps and the card
// grows with it.
TEST_F(WidgetSnapshotTest, AlertWithALongMessageInLightAndDark) {
    for (auto style : {UIUserInterfaceStyle::light, UIUserInterfaceStyle::dark}) {
        UIScreen::main().setSystemInterfaceStyle(style);
        // The alert is built per style, with a message long enough to wrap.
        auto alert = std::make_shared<UIAlertController>(
            "Delete account", "Your account, its sign-in and its settings are removed for good. This cannot be undone.",
            UIAlertControllerStyle::alert);
        // One destructive and one cancel action, so both action styles appear in the reference.
        alert->addAction(std::make_shared<UIAlertAction>("Delete", UIAlertActionStyle::destructive, nullptr));
        alert->addAction(std::make_shared<UIAlertAction>("Cancel", UIAlertActionStyle::cancel, nullptr));
        alert->loadViewIfNeeded();
        // Runs pending layout now, so the card has already grown to the wrapped message when the
        // view is captured.
        alert->view()->layoutIfNeeded();
        EXPECT_TRUE(snapshots.verify(*alert->view(), style == UIUserInterfaceStyle::dark ? "alert_dark" : "alert_light"));
    }
}

// An alert that asks for a text: its field is a framed box, whatever it holds.
TEST_F(WidgetSnapshotTest, AlertWithATextFieldInLightAndDark) {
    for (auto style : {UIUserInterfaceStyle::light, UIUserInterfaceStyle::dark}) {
        UIScreen::main().setSystemInterfaceStyle(style);
        // An empty message leaves only the title, the fields and the actions.
        auto alert = std::make_shared<UIAlertController>("Server", "", UIAlertControllerStyle::alert);
        // Each closure configures the field it is given: the first gets text and the second an
        // empty placeholder, so the reference shows a filled field and a blank one.
        alert->addTextField([](UITextField& field) { field.setText("proxy.example.org"); });
        alert->addTextField([](UITextField& field) { field.placeholder = ""; });
        alert->addAction(std::make_shared<UIAlertAction>("Save", UIAlertActionStyle::defaultStyle, nullptr));
        alert->addAction(std::make_shared<UIAlertAction>("Cancel", UIAlertActionStyle::cancel, nullptr));
        alert->loadViewIfNeeded();
        alert->view()->layoutIfNeeded();
        EXPECT_TRUE(snapshots.verify(*alert->view(), style == UIUserInterfaceStyle::dark ? "alert_field_dark" : "alert_field_light"));
    }
}

// The share sheet: what it shares, what can be done with it, and the way out.
TEST_F(WidgetSnapshotTest, ShareSheetOfAFileInLightAndDark) {
    for (auto style : {UIUserInterfaceStyle::light, UIUserInterfaceStyle::dark}) {
        UIScreen::main().setSystemInterfaceStyle(style);
        // Activity items are type-erased as std::any; the single item here is a file URL to a log
        // file.
        auto sheet = std::make_shared<UIActivityViewController>(
            std::vector<std::any>{URL::fileURL("/home/user/.local/share/corvel-vpn/Documents/openvpn.log")});
        sheet->loadViewIfNeeded();
        sheet->view()->layoutIfNeeded();
        EXPECT_TRUE(snapshots.verify(*sheet->view(), style == UIUserInterfaceStyle::dark ? "share_sheet_dark" : "share_sheet_light"));
    }
}
