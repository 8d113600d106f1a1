/*
 * Tests the app's custom widgets as a layout creates them, the theme manager, and the screen base
 * class's dispose bag and view dump. WidgetsScreen binds three outlets through declareConnections.
 * The outlets are weak, so the view tree owns the widgets and tests lock them to use them. Theme
 * tests set the main screen's system style, apply a theme mode, and then check the resolved border
 * colour, the stored setting and the window's transition.
 */
#include <gtest/gtest.h>

#include "App/AppThemeManager.h"
#include "App/BlueButton.h"
#include "App/BorderTextField.h"
#include "App/ProjectTextField.h"
#include "App/ViewController.h"
#include "AppUITestFixture.h"
#include "Storage/UserDefaultsHelper.h"
#include "foundation/UserDefaults.h"
#include "rx/PublishSubject.h"
#include "uikit/UIPasteboard.h"
#include "uikit/ViewDump.h"

namespace {
class WidgetsScreen : public ViewController {
public:
    WidgetsScreen() : ViewController(std::string("WidgetsScreen")) {}
    std::weak_ptr<BorderTextField> emailField;
    std::weak_ptr<ProjectTextField> codeField;
    std::weak_ptr<BlueButton> sendButton;

protected:
    // Calls the base first so its connections stay declared, then binds each outlet by the name
    // the layout uses.
    void declareConnections(Connections& c) override {
        ViewController::declareConnections(c);
        c.outlet("emailField", emailField);
        c.outlet("codeField", codeField);
        c.outlet("sendButton", sendButton);
    }
};
}  // namespace

class WidgetsAndThemeTest : public AppUITest {};

TEST_F(WidgetsAndThemeTest, WidgetsLoadedFromALayoutAreStyled) {
    auto screen = std::make_shared<WidgetsScreen>();
    screen->loadViewIfNeeded();
    auto email = screen->emailField.lock();
    auto code = screen->codeField.lock();
    auto button = screen->sendButton.lock();
    ASSERT_TRUE(email && code && button);

    EXPECT_EQ(email->layer().borderColor, light("borderColor"));
    EXPECT_DOUBLE_EQ(email->layer().cornerRadius, 8);
    EXPECT_DOUBLE_EQ(email->layer().borderWidth, 1);
    // The e-mail field has a 15-point left padding view. The text, placeholder and editing rects
    // are all inset 15 on each side, so 300-wide bounds give x 15 and width 270.
    EXPECT_EQ(email->leftView->frame(), CGRect(0, 0, 15, 44));
    EXPECT_EQ(email->rightViewMode, UITextFieldViewMode::always);
    for (const auto& rect : {email->textRect(CGRect(0, 0, 300, 44)), email->placeholderRect(CGRect(0, 0, 300, 44)),
                             email->editingRect(CGRect(0, 0, 300, 44))})
        EXPECT_EQ(rect, CGRect(15, 0, 270, 44));

    // The button background is a dynamic colour, so it is compared after resolving it for the
    // light style.
    EXPECT_EQ(button->backgroundColor()->resolved(UIUserInterfaceStyle::light), light("ButtonBlue"));
    EXPECT_EQ(button->titleColor(UIControlStateNormal), UIColor::white());
    EXPECT_EQ(button->titleLabel().numberOfLines, 0);
    EXPECT_EQ(button->titleLabel().textAlignment, NSTextAlignment::center);
    // The title rect is inset 5 on each side: a 300×50 button gives (5,0,290,50).
    EXPECT_EQ(button->titleRect(), CGRect(5, 0, 290, 50));
    // Layout attributes are applied before awakeFromNib restyles the corners.
    EXPECT_DOUBLE_EQ(button->layer().cornerRadius, 8);
    EXPECT_DOUBLE_EQ(button->layer().borderWidth, 0);

    EXPECT_EQ(code->keyboardAppearance, UIKeyboardAppearance::dark);
    EXPECT_EQ(code->autocorrectionType, UITextAutocorrectionType::no);
    UIPasteboard::general().string = "1234";
    code->setText("12");
    // The code field refuses paste both through canPerformAction and through paste(), while copy
    // stays allowed. A plain border field still allows paste.
    EXPECT_FALSE(code->canPerformAction(UIAction::paste, nullptr));
    EXPECT_FALSE(code->paste());
    EXPECT_TRUE(code->canPerformAction(UIAction::copy, nullptr));
    EXPECT_TRUE(email->canPerformAction(UIAction::paste, nullptr));
    // Clears the shared pasteboard so later tests start without this text.
    UIPasteboard::general().string.reset();
}

TEST_F(WidgetsAndThemeTest, BorderFollowsTheErrorFlagAndTheStyleInForce) {
    auto window = showInWindow(std::make_shared<UIViewController>());
    // makeShared ties the shared manager to this window; shared() below returns that manager.
    AppThemeManager::makeShared(window);
    auto& manager = AppThemeManager::shared();
    BorderTextField field(CGRect(0, 0, 300, 44));
    struct Case {
        AppThemeManager::typeMode mode;
        UIUserInterfaceStyle system;
        bool error;
        std::string colour;
    };
    // The error flag wins over any theme. Otherwise dark mode, or automatic mode on a dark system,
    // gives borderDark. Light mode gives borderLight even on a dark system. Automatic mode with an
    // unspecified system style gives the plain borderColor.
    for (const auto& c : std::vector<Case>{{AppThemeManager::typeMode::dark, UIUserInterfaceStyle::light, true, "RedProject"},
                                           {AppThemeManager::typeMode::dark, UIUserInterfaceStyle::light, false, "borderDark"},
                                           {AppThemeManager::typeMode::light, UIUserInterfaceStyle::dark, false, "borderLight"},
                                           {AppThemeManager::typeMode::automatic, UIUserInterfaceStyle::dark, false, "borderDark"},
                                           {AppThemeManager::typeMode::automatic, UIUserInterfaceStyle::unspecified, false, "borderColor"}}) {
        UIScreen::main().setSystemInterfaceStyle(c.system);
        manager.apply(c.mode);
        field.updateBorder(c.error);
        // The colour is resolved for the screen's traits when it is set.
        auto expected = UIColor::named(c.colour)->resolved(c.system);
        EXPECT_EQ(field.layer().borderColor, expected) << c.colour;
        EXPECT_DOUBLE_EQ(field.layer().cornerRadius, 8);
    }
}

TEST_F(WidgetsAndThemeTest, ApplyingAThemeStoresItAndCrossDissolvesTheWindow) {
    auto window = showInWindow(std::make_shared<UIViewController>());
    // A local manager, separate from the shared one.
    AppThemeManager manager(window);
    UIScreen::main().setSystemInterfaceStyle(UIUserInterfaceStyle::light);

    manager.apply(AppThemeManager::typeMode::dark);
    // The chosen mode is stored under kAppTheme: dark as 2, light as 1 and automatic as 0.
    EXPECT_EQ(UserDefaults::standard().integer("kAppTheme"), 2);
    EXPECT_EQ(window->overrideUserInterfaceStyle, UIUserInterfaceStyle::dark);
    EXPECT_EQ(manager.currentStyle(), UIUserInterfaceStyle::dark);
    // Applying a theme adds a 0.3-second fade transition to the window's layer.
    auto transition = std::dynamic_pointer_cast<CATransition>(window->layer().animation(kCATransition));
    ASSERT_TRUE(transition);
    EXPECT_DOUBLE_EQ(transition->duration, 0.3);
    EXPECT_EQ(transition->type, kCATransitionFade);

    manager.apply(AppThemeManager::typeMode::light);
    EXPECT_EQ(UserDefaults::standard().integer("kAppTheme"), 1);
    EXPECT_EQ(UserDefaultsHelper::shared().appTheme(), AppThemeManager::typeMode::light);

    manager.apply(AppThemeManager::typeMode::automatic);
    EXPECT_EQ(UserDefaults::standard().integer("kAppTheme"), 0);
    EXPECT_EQ(manager.currentStyle(), UIUserInterfaceStyle::light);  // the system's, not unspecified
}

TEST_F(WidgetsAndThemeTest, TextFieldsFromLayoutsFollowTheLanguagesDirection) {
    struct Case {
        std::string language;
        NSTextAlignment alignment;
    };
    // "fa" comes again after "en" to show that alignment follows the language currently set, not
    // the first one.
    for (const auto& c : std::vector<Case>{{"fa", NSTextAlignment::right}, {"en", NSTextAlignment::left}, {"fa", NSTextAlignment::right}}) {
        UserDefaultsHelper::shared().setAppLanguage(c.language);
        auto screen = std::make_shared<WidgetsScreen>();
        screen->loadViewIfNeeded();
        EXPECT_EQ(screen->emailField.lock()->textAlignment, c.alignment) << c.language;
        EXPECT_EQ(screen->codeField.lock()->textAlignment, c.alignment) << c.language;
    }
    EXPECT_EQ(UITextField(CGRect(0, 0, 10, 10)).textAlignment, NSTextAlignment::natural) << "fields made in code keep theirs";
}

TEST_F(WidgetsAndThemeTest, DisposeBagEndsWithItsScreen) {
    rx::PublishSubject<int> source;
    int received = 0;
    auto screen = std::make_shared<WidgetsScreen>();
    // The subscription lives in the screen's disposeBag, so destroying the screen ends it and the
    // second value is not counted.
    source.subscribe([&](const int&) { ++received; }).disposed(screen->disposeBag);
    source.onNext(1);
    screen.reset();
    source.onNext(2);
    EXPECT_EQ(received, 1);
}

TEST_F(WidgetsAndThemeTest, ScreenFromLayoutIsDumpedAsText) {
    auto screen = std::make_shared<WidgetsScreen>();
    auto window = showInWindow(screen);
    screen->emailField.lock()->typeText("me@example.com");
    auto dump = ViewDump::dump(*screen->view());
    // Each view is one line with its class, frame, background and, for styled widgets, its layer
    // and text details. Child lines are indented two spaces under the screen's view.
    EXPECT_NE(dump.find("UIView [WidgetsScreen state=appeared] frame=(0,0,390,844) background=#0D0000FF\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("  BorderTextField frame=(20,100,300,44) background=#B30000FF cornerRadius=8 border=1 #330000FF text=\"me@example.com\""),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("  BlueButton frame=(20,220,300,50) background=#1A0000FF cornerRadius=8 title=\"Send a long title\" titleColor=#FFFFFFFF"),
              std::string::npos)
        << dump;
}
