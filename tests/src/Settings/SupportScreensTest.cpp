// The support ticket form, its result screen and the about screen, driven by
// taps and typing through hit-testing against the service stand-in.
#include <fstream>

#include <gtest/gtest.h>

#include "../Shell/ShellFixture.h"
#include "API/Models/UserDefaultsCodable.h"
#include "App/BundleInfo.h"
#include "App/ProgressOverlay.h"
#include "Settings/AboutNewVC.h"
#include "Settings/SendRequestResultVC.h"
#include "Settings/SendRequestVC.h"
#include "Settings/SettingsVC.h"
#include "Settings/ThemeQuestionCell.h"
#include "Storage/LangManager.h"
#include "Utility/Logger/LoggerManager.h"
#include "foundation/Paths.h"
#include "service/LanguagePacks.h"
#include "uikit/UIAlertController.h"

namespace {
// Fixture for the support form, its result screen and the about screen. Every test starts with no
// stored tickets and with English as the app language. The English pack is loaded so that exact
// English strings such as "Fill in every field." can be compared.
class SupportScreensTest : public ShellTest {
protected:
    // The base SetUp runs first so that the service and the router exist before the tickets are
    // cleared and the language is chosen.
    void SetUp() override {
        ShellTest::SetUp();
        service()->catalog().tickets().clear();
        UserDefaultsHelper::shared().setAppLanguage("en");
        LangManager::shared().addModel({LangModel::fromPack("en", LanguagePacks::pack("en"))});
    }

    // The settings tab on view, the form pushed on it as the help page pushes it.
    std::shared_ptr<SendRequestVC> openForm() {
        // Index 1 of the tab bar is the settings tab, the same index settingsStack reads. The
        // window's animations are removed so runUntilIdle does not leave the tab switch half done.
        Router::shared().rootTabBarScreenVCWithIndex(1);
        Router::shared().window->layer().removeAllAnimations();
        env.runUntilIdle();
        auto form = std::make_shared<SendRequestVC>(LangManager::shared().localized("write_question_title"));
        settingsStack()->pushViewController(form, false);
        env.runUntilIdle();
        return form;
    }
    // at(1) throws if the tab bar has fewer than two tabs. The cast yields null if that tab is not
    // a navigation controller.
    static std::shared_ptr<UINavigationController> settingsStack() {
        return std::dynamic_pointer_cast<UINavigationController>(tabBar()->viewControllers().at(1));
    }

    // Opens the topic list and taps the row at index, as a finger does.
    void chooseTopic(SendRequestVC& form, int index) {
        // An empty result from finger.tap means the tap landed. That opens the topic list, so its
        // rows exist before cellForRow is asked for one.
        ASSERT_EQ(finger.tap("ticketThemeButton"), std::nullopt);
        auto window = Router::shared().window;
        // Section 0 and row index. The row must be laid out, or the pointer is null and the assert
        // stops the helper.
        auto row = form.chooseDropDown->tableView()->cellForRow({0, index});
        ASSERT_TRUE(row);
        // The cell's centre is converted into window coordinates, so the window's hit-testing
        // picks the row just as a real touch would.
        window->tap(row->convert(CGPoint{row->bounds().midX(), row->bounds().midY()}, window.get()));
        env.runUntilIdle();
    }
    // Topic index 2 is "Other" in the list's default order, which is why sent tickets carry the
    // subject id "other".
    void fillIn(SendRequestVC& form) {
        ASSERT_TRUE(finger.type("ticketEmailField", "me@corvel.test"));
        ASSERT_TRUE(finger.type("ticketMessage", "The tunnel drops every hour."));
        chooseTopic(form, 2);
    }

    // A field counts as marked missing when its border has the named "RedProject" colour.
    static bool red(const UIView& view) { return view.layer().borderColor == UIColor::named("RedProject")->cgColor(); }
    // Rebuilt from the recorder on every call, in recording order. Counts and back() therefore
    // cover every send tap so far in the test, not only those in the current case.
    static std::vector<nlohmann::json> sendEvents() {
        std::vector<nlohmann::json> events;
        for (const auto& record : AnalyticsClient::shared().recorder().events())
            if (record.eventType == "send_ticket.btn.send") events.push_back(record.properties);
        return events;
    }
    std::string screenText() { return finger.dump(); }
};
}  // namespace

// Every case leaves at least one field empty. Send must then mark exactly the empty fields, show
// the English warning and make no "ticket.send" request.
TEST_F(SupportScreensTest, IncompleteFormsMarkEachMissingPartAndSendNothing) {
    struct Case {
        const char* name;
        bool email, message, topic;
    };
    const std::vector<Case> cases{
        {"nothing", false, false, false},
        {"message only", false, true, false},
        {"no topic", true, true, false},
        {"no e-mail", false, true, true},
    };
    // Each case pushes a new form onto the same settings stack, so marks from an earlier case
    // cannot carry over to the form being checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = openForm();
        if (c.email) { ASSERT_TRUE(finger.type("ticketEmailField", "me@corvel.test")); }
        if (c.message) { ASSERT_TRUE(finger.type("ticketMessage", "Hello")); }
        // Row 0 is "Connection problem", whose id "connection" is the topic_id expected below.
        if (c.topic) chooseTopic(*form, 0);
        ASSERT_EQ(finger.tap("ticketSendButton"), std::nullopt);
        env.runUntilIdle();
        EXPECT_EQ(red(*form->emailField.lock()), !c.email);
        EXPECT_EQ(red(*form->textView.lock()), !c.message);
        EXPECT_EQ(red(*form->themeField.lock()), !c.topic);
        EXPECT_NE(screenText().find("Fill in every field."), std::string::npos);
        EXPECT_TRUE(service()->requests("ticket.send").empty());
        // The send tap is logged even when the form is refused. topic_id is the empty string when
        // no topic was chosen.
        ASSERT_FALSE(sendEvents().empty());
        EXPECT_EQ(sendEvents().back()["topic_id"], c.topic ? "connection" : "");
    }
    // The next edit of a marked field clears its mark; opening the list clears the topic's.
    auto form = openForm();
    // Sending the empty form first marks all three fields, so the checks below show that each edit
    // cleared its own mark.
    ASSERT_EQ(finger.tap("ticketSendButton"), std::nullopt);
    env.runUntilIdle();
    // A single character is enough to clear a field's mark.
    ASSERT_TRUE(finger.type("ticketEmailField", "m"));
    ASSERT_TRUE(finger.type("ticketMessage", "m"));
    ASSERT_EQ(finger.tap("ticketThemeButton"), std::nullopt);
    env.runUntilIdle();
    EXPECT_FALSE(red(*form->emailField.lock()));
    EXPECT_FALSE(red(*form->textView.lock()));
    EXPECT_FALSE(red(*form->themeField.lock()));
    EXPECT_TRUE(form->chooseDropDown->isShown());
}

TEST_F(SupportScreensTest, TheChosenTopicLeadsTheListAndIsMarked) {
    auto form = openForm();
    // The default order is the three topics as shown, before any choice is made.
    const auto& rows = form->chooseDropDown->dataSource();
    EXPECT_EQ(rows, (std::vector<std::string>{"Connection problem", "Account and sign-in", "Other"}));
    chooseTopic(*form, 2);
    EXPECT_FALSE(form->chooseDropDown->isShown());
    EXPECT_EQ(form->themeField.lock()->text(), "Other");
    // Choosing "Other" closes the list, copies its title into the field and moves it to the front.
    // The other two rows keep their relative order.
    EXPECT_EQ(form->chooseDropDown->dataSource(), (std::vector<std::string>{"Other", "Connection problem", "Account and sign-in"}));
    ASSERT_EQ(finger.tap("ticketThemeButton"), std::nullopt);
    // After the list is reopened, row 0 is the chosen topic. Only it shows the chevron and the
    // selected row background.
    auto first = std::dynamic_pointer_cast<ThemeQuestionCell>(form->chooseDropDown->tableView()->cellForRow({0, 0}));
    auto second = std::dynamic_pointer_cast<ThemeQuestionCell>(form->chooseDropDown->tableView()->cellForRow({0, 1}));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->chevronImageView.lock()->isHidden());
    EXPECT_TRUE(second->chevronImageView.lock()->isHidden());
    EXPECT_EQ(first->viewForColor.lock()->backgroundColor(), UIColor::named("rowBackgroundSelected"));
    EXPECT_EQ(form->chooseDropDown->rowHeight(), 48);
}

// The same two-line log file serves both passes. A ticked box must send its whole text as
// techInfo, and an unticked box must send no techInfo at all.
TEST_F(SupportScreensTest, ATicketReachesTheServiceWithTheLogOnlyWhenTheBoxIsTicked) {
    const auto logFile = Paths::appGroup() / "debug.log";
    std::ofstream(logFile) << "App logs: connected\nApp logs: Opened MainVC\n";
    UserDefaultsHelper::shared().setLogsURL(logFileURL(logFile));
    // The ticked pass makes no tap, so the box starts ticked. Tapping ticketTechInfoButton once
    // unticks it.
    for (bool ticked : {true, false}) {
        SCOPED_TRACE(ticked ? "ticked" : "unticked");
        // Tickets are cleared again on each pass, so exactly one ticket is expected per pass.
        service()->catalog().tickets().clear();
        auto form = openForm();
        fillIn(*form);
        if (!ticked) {
            ASSERT_EQ(finger.tap("ticketTechInfoButton"), std::nullopt);
        }
        ASSERT_TRUE(form->checboxImageView.lock()->image);
        EXPECT_EQ(form->checboxImageView.lock()->image->name(), ticked ? "checkboxSelected" : "checkboxUnselected");
        const auto eventsBefore = sendEvents().size();
        ASSERT_EQ(finger.tap("ticketSendButton"), std::nullopt);
        env.runUntilIdle();
        // The send completes asynchronously, so the test polls until the result screen is on top
        // of the settings stack.
        ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<SendRequestResultVC>(settingsStack()->topViewController()) != nullptr; }));

        auto tickets = service()->catalog().tickets().tickets();
        ASSERT_EQ(tickets.size(), 1u);
        EXPECT_EQ(tickets[0].subjectId, "other");
        EXPECT_EQ(tickets[0].userEmail, "me@corvel.test");
        EXPECT_EQ(tickets[0].message, "The tunnel drops every hour.");
        if (ticked)
            EXPECT_EQ(tickets[0].techInfo, "App logs: connected\nApp logs: Opened MainVC\n");
        else
            EXPECT_EQ(tickets[0].techInfo, std::nullopt);
        // Once on the tap, once with the outcome.
        const auto events = sendEvents();
        ASSERT_EQ(events.size(), eventsBefore + 2);
        // Both new events carry the same properties: topic_id "other", and send_tech "1" or "0"
        // for the box. The cast gives the iterator offset a signed type.
        for (auto e = events.begin() + static_cast<long>(eventsBefore); e != events.end(); ++e)
            EXPECT_EQ(*e, (nlohmann::json{{"topic_id", "other"}, {"send_tech", ticked ? "1" : "0"}}));
        // Advancing by the transition duration completes the push, so the result screen's title
        // and text can be read.
        env.advance(UIViewController::transitionDuration);
        EXPECT_EQ(settingsStack()->topViewController()->title(), "Ask a question");
        EXPECT_NE(screenText().find("Your message has been sent"), std::string::npos);
    }
}

TEST_F(SupportScreensTest, ARefusedTicketShowsTheErrorAndKeepsTheForm) {
    auto form = openForm();
    fillIn(*form);
    // The service refuses the ticket with an error envelope. The alert shows the same English text
    // as the local check, and the form stays as it was.
    service()->fail("ticket.send", ServiceStandIn::Failure::errorEnvelope(12, "ticket_empty_form"));
    ASSERT_EQ(finger.tap("ticketSendButton"), std::nullopt);
    env.runUntilIdle();
    // The alert is presented from the window's root, over the tab bar.
    auto alert = [] { return std::dynamic_pointer_cast<UIAlertController>(root()->presentedViewController()); };
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), "Fill in every field.");
    ASSERT_FALSE(sendEvents().empty());
    // The last send event records the message that was shown to the user as error_code.
    EXPECT_EQ(sendEvents().back()["error_code"], "Fill in every field.");
    EXPECT_EQ(settingsStack()->topViewController(), form);
    EXPECT_EQ(form->textView.lock()->text(), "The tunnel drops every hour.");
    // The alert is dismissed so it does not stay presented over the root after the test.
    root()->dismiss(false);
    env.runUntilIdle();
}

TEST_F(SupportScreensTest, LeavingWhileATicketIsSentTakesTheOverlayAlong) {
    auto form = openForm();
    fillIn(*form);
    // The send is held back for a delay, so the progress overlay is still up when the form is
    // popped. Leaving the form must hide the overlay even though the request has not finished.
    service()->fail("ticket.send", ServiceStandIn::Failure::delay(3));
    ASSERT_EQ(finger.tap("ticketSendButton"), std::nullopt);
    env.runUntilIdle();
    EXPECT_TRUE(ProgressOverlay::shared().isVisible());
    settingsStack()->popViewController(false);
    env.runUntilIdle();
    EXPECT_FALSE(ProgressOverlay::shared().isVisible());
}

TEST_F(SupportScreensTest, CloseGoesBackToTheSettingsScreenElseClosesOnlyItself) {
    // Sent from a page above the settings root: Close skips the page and the form.
    openForm();
    auto result = std::make_shared<SendRequestResultVC>("Ask a question");
    settingsStack()->pushViewController(result, false);
    env.runUntilIdle();
    ASSERT_EQ(finger.tap("ticketSentCloseButton"), std::nullopt);
    env.advance(UIViewController::transitionDuration);
    ASSERT_EQ(settingsStack()->viewControllers().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SettingsVC>(settingsStack()->topViewController()));

    // A stack without a settings screen loses only the result screen.
    auto below = std::make_shared<ViewController>();
    auto stack = std::make_shared<UINavigationController>(below);
    Router::shared().window->setRootViewController(stack);
    auto alone = std::make_shared<SendRequestResultVC>("Ask a question");
    stack->pushViewController(alone, false);
    env.runUntilIdle();
    ASSERT_EQ(finger.tap("ticketSentCloseButton"), std::nullopt);
    env.advance(UIViewController::transitionDuration);
    EXPECT_EQ(stack->viewControllers(), std::vector<UIViewController::Ptr>{below});
}

TEST_F(SupportScreensTest, AboutShowsTheVersionAndOpensTheCachedLinks) {
    MainItem cached;
    cached.privacy_policy_link = "https://corvel.test/privacy";
    cached.terms_of_use_link = "https:terms";  // no host: never leaves the app
    auto& settings = UserDefaultsHelper::shared();
    // The About screen takes its links from the settings cached under kUserSettings, so they are
    // saved before the screen is created.
    saveCodable(settings.userDefaults(), cached, settings.kUserSettings);

    auto about = std::make_shared<AboutNewVC>("About the app");
    Router::shared().rootTabBarScreenVCWithIndex(1);
    settingsStack()->pushViewController(about, false);
    env.runUntilIdle();
    // The label is "v." followed by the bundle's short version string.
    const auto version = Bundle::main().infoString("CFBundleShortVersionString");
    ASSERT_TRUE(version);
    EXPECT_EQ(about->versionLabel.lock()->text(), "v." + *version);
    EXPECT_EQ(about->infoLabel.lock()->text(), "Copyright © Corvel VPN. All rights reserved.");
    EXPECT_TRUE(logged("about_app.open"));

    ASSERT_EQ(finger.tap("aboutPrivacyButton"), std::nullopt);
    ASSERT_EQ(finger.tap("aboutTermsButton"), std::nullopt);
    EXPECT_TRUE(logged("about_app.btn.privacy"));
    EXPECT_TRUE(logged("about_app.btn.condition"));
    // Both taps are logged, but only the privacy link reaches the URL opener.
    ASSERT_EQ(opener->opened().size(), 1u);
    EXPECT_EQ(opener->opened()[0].absoluteString(), "https://corvel.test/privacy");
}

TEST_F(SupportScreensTest, AboutShowsTheWarningSignWithoutAVersion) {
    const auto info = std::filesystem::path(Paths::dataRoot()) / "Info.json";
    // CORVEL_INFO_FILE names an Info.json holding an empty object, so it has no version key. The
    // variable is set only while the view loads and is removed straight after.
    std::ofstream(info) << "{}";
    setenv("CORVEL_INFO_FILE", info.c_str(), 1);
    auto about = std::make_shared<AboutNewVC>("About the app");
    about->loadViewIfNeeded();
    unsetenv("CORVEL_INFO_FILE");
    // The label falls back to "v." followed by BundleInfo::missingValue.
    EXPECT_EQ(about->versionLabel.lock()->text(), std::string("v.") + BundleInfo::missingValue);
}
