/*
 * Tests the support-ticket model: its topic list and e-mail taken from the language pack and the
 * cached account, form validation with a mark for each field, and sending a ticket with an
 * optional log attachment. The fixture subscribes to every output stream of a fresh model and
 * appends each value in order to Outputs, so tests compare whole sequences such as loading on and
 * off. A send reads the log on a worker, then makes the request to the service fixture, whose
 * stored tickets, recorded requests and injected failures the tests inspect. Analytics events
 * named send_ticket.btn.send are collected to check what is logged on the tap and on the outcome.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "API/Models/UserDefaultsCodable.h"
#include "API/Requests/AuthWithMail.h"
#include "API/Requests/CheckCode.h"
#include "API/Requests/GetMain.h"
#include "API/RequestValues.h"
#include "Settings/LogAttachment.h"
#include "Settings/SendRequestVM.h"
#include "Storage/LangManager.h"
#include "analytics/AnalyticsClient.h"
#include "foundation/Paths.h"
#include "service/LoopbackProxy.h"
#include "src/API/APIFixture.h"

using ::testing::HasSubstr;
using ::testing::Not;
using Failure = ServiceStandIn::Failure;

namespace {
// The "en" pack with four topics in the service's order (one without a name),
// a cached account, and a model with every output recorded.
class SendRequestVMTest : public APITest {
protected:
    void SetUp() override {
        APITest::SetUp();
        // Clearing the stored tickets makes every test's ticket count start at zero.
        service()->catalog().tickets().clear();
        UserDefaultsHelper::shared().setAppLanguage("en");
        // ordered_json keeps the order written, so the topics arrive as 7, 2, 9, 11. Topic 9 has
        // "title" instead of "name", and the first test shows that it is left out of the list.
        const nlohmann::ordered_json topics = {{"7", {{"name", "Billing"}}},
                                               {"2", {{"name", "Connection problem"}}},
                                               {"9", {{"title", "no name"}}},
                                               {"11", {{"name", "Other"}}}};
        // The last map gives "ticket_empty_form" its text. Tests expect that text both as the
        // incomplete-form toast and as the message for a service error carrying that key.
        LangManager::shared().addModel({LangModel("en", 1, {}, {}, topics, {}, {{"ticket_empty_form", "Fill in every field."}})});
        cacheAccount("me@corvel.test");
        makeModel();
    }

    // Saves a MainItem whose user has only the e-mail set, under the settings' user key. A model
    // made afterwards starts with that address, or with "" when it is nullopt.
    static void cacheAccount(std::optional<std::string> email) {
        MainItem item;
        item.user = std::make_shared<MainUser>();
        item.user->email = std::move(email);
        auto& settings = UserDefaultsHelper::shared();
        saveCodable(settings.userDefaults(), item, settings.kUserSettings);
    }

    // Replacing the bag destroys the old one, which disposes the previous model's subscriptions,
    // so only the new model can write into the freshly cleared outputs.
    void makeModel() {
        outputs = {};
        bag = std::make_unique<rx::DisposeBag>();
        model = std::make_shared<SendRequestVM>();
        model->loading.subscribe([this](bool on) { outputs.loading.push_back(on); }).disposed(*bag);
        model->toast.subscribe([this](const std::string& text) { outputs.toasts.push_back(text); }).disposed(*bag);
        model->error.subscribe([this](const std::string& text) { outputs.errors.push_back(text); }).disposed(*bag);
        model->success.subscribe([this](bool) { ++outputs.successes; }).disposed(*bag);
        // The three mark streams share one list, tagged by field name, so the order in which the
        // marks were emitted is kept across fields.
        model->errorText.subscribe([this](bool on) { outputs.marks.push_back({"text", on}); }).disposed(*bag);
        model->errorEmail.subscribe([this](bool on) { outputs.marks.push_back({"email", on}); }).disposed(*bag);
        model->errorTheme.subscribe([this](bool on) { outputs.marks.push_back({"theme", on}); }).disposed(*bag);
    }

    // A form that passes the check, on the second topic ("Connection problem").
    void fillIn() {
        model->textChanged("The tunnel drops every hour.");
        model->selectTheme(1);
    }

    // Sends and lets the log be read and the reply come back.
    bool sendAndWait() {
        model->sendTapped();
        env.runUntilIdle();
        // Returns true once either a success or an error has been output, and false if waitFor
        // gives up first.
        return waitFor([&] { return outputs.successes > 0 || !outputs.errors.empty(); });
    }

    std::filesystem::path writeLog(const std::string& text) {
        // The log file is written in the app group folder, and its file URL is stored as the logs
        // URL, which is where the model looks for the log.
        auto file = Paths::appGroup() / "debug.log";
        std::ofstream(file, std::ios::binary) << text;
        UserDefaultsHelper::shared().setLogsURL(logFileURL(file));
        return file;
    }

    // Whether a line starting with text was printed (the request layer prints
    // "TIMEOUT" as a request is made and "retry+1" as it schedules a retry).
    static bool printed(const std::string& text) {
        const auto lines = StandardOutput::captured();
        // rfind(text, 0) only searches at position 0, so this is a prefix test on each captured
        // line.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(text, 0) == 0; });
    }

    // Keeps only the send events' properties, in the order they were recorded.
    static std::vector<nlohmann::json> sendEvents() {
        std::vector<nlohmann::json> events;
        for (const auto& record : AnalyticsClient::shared().recorder().events())
            if (record.eventType == "send_ticket.btn.send") events.push_back(record.properties);
        return events;
    }

    struct Outputs {
        std::vector<bool> loading;
        std::vector<std::string> toasts;
        std::vector<std::string> errors;
        int successes = 0;
        std::vector<std::pair<std::string, bool>> marks;
    } outputs;
    std::shared_ptr<SendRequestVM> model;
    std::unique_ptr<rx::DisposeBag> bag;
};
}  // namespace

TEST_F(SendRequestVMTest, FormStartsFromThePackAndTheCachedAccount) {
    using Topics = std::vector<ThemeQuestion>;
    // "no name" is missing, and the others keep the order of the pack.
    EXPECT_EQ(model->themes, (Topics{{"Billing", "7"}, {"Connection problem", "2"}, {"Other", "11"}}));
    EXPECT_EQ(model->email, "me@corvel.test");
    EXPECT_TRUE(model->techInfo);
    EXPECT_EQ(model->selectedIndexTheme, std::nullopt);

    // Choosing index 2 ("Other") moves it to the front while the rest keep their order, and the
    // selection becomes index 0. Choosing index 0 afterwards leaves the list as it is.
    model->selectTheme(2);
    EXPECT_EQ(model->themes, (Topics{{"Other", "11"}, {"Billing", "7"}, {"Connection problem", "2"}}));
    EXPECT_EQ(model->selectedIndexTheme, 0);
    model->selectTheme(0);
    EXPECT_EQ(model->themes, (Topics{{"Other", "11"}, {"Billing", "7"}, {"Connection problem", "2"}}));

    cacheAccount(std::nullopt);
    makeModel();
    EXPECT_EQ(model->email, "");
}

// Every check runs, each marking its own field; the address's form is not
// checked, and blanks are a message.
TEST_F(SendRequestVMTest, ValidationMarksEachMissingPart) {
    // Each case starts from a new model, so marks from a previous case cannot appear. validate
    // returns true only when no mark is emitted, and a field that passes emits no false mark.
    struct Case {
        const char* name;
        std::string text;
        std::string email;
        bool topic;
        std::vector<std::pair<std::string, bool>> marks;
    };
    const std::vector<Case> cases{
        {"everything missing", "", "", false, {{"text", true}, {"email", true}, {"theme", true}}},
        {"no message", "", "a@b.c", true, {{"text", true}}},
        {"no e-mail", "Help", "", true, {{"email", true}}},
        {"no topic", "Help", "a@b.c", false, {{"theme", true}}},
        {"blanks are a message", "   ", "a@b.c", true, {}},
        {"any e-mail text passes", "Help", "not an address", true, {}},
    };
    for (const auto& c : cases) {
        makeModel();
        model->text = c.text;
        model->email = c.email;
        // selectTheme(1) picks a topic; without it selectedIndexTheme stays nullopt, which fails
        // the topic check.
        if (c.topic) model->selectTheme(1);
        EXPECT_EQ(model->validate(), c.marks.empty()) << c.name;
        EXPECT_EQ(outputs.marks, c.marks) << c.name;
    }
}

TEST_F(SendRequestVMTest, EditsClearTheirMarks) {
    // Each edit emits a false mark for its own field, even emailChanged("") which leaves the
    // address empty, and themeListOpened clears the topic mark.
    model->textChanged("Help");
    model->emailChanged("");
    model->themeListOpened();
    EXPECT_EQ(outputs.marks, (std::vector<std::pair<std::string, bool>>{{"text", false}, {"email", false}, {"theme", false}}));
    EXPECT_EQ(model->text, "Help");
    EXPECT_EQ(model->email, "");
}

TEST_F(SendRequestVMTest, IncompleteFormShowsTheToastAndSendsNothing) {
    model->email = "";
    model->sendTapped();
    env.runUntilIdle();
    // The tap is still logged, with an empty topic_id, and send_tech is "1" because techInfo
    // starts out true.
    EXPECT_EQ(outputs.toasts, std::vector<std::string>{"Fill in every field."});
    EXPECT_TRUE(outputs.loading.empty());
    EXPECT_TRUE(service()->requests("ticket.send").empty());
    EXPECT_EQ(sendEvents(), (std::vector<nlohmann::json>{{{"topic_id", ""}, {"send_tech", "1"}}}));
}

// The log is read on a worker: nothing goes out until the worker has run.
TEST_F(SendRequestVMTest, SendsTheEndOfTheLogUnsigned) {
    std::string log;
    // Builds a log 10,000 bytes longer than maximumSize from numbered lines, so it has to be cut.
    for (int line = 0; log.size() < LogAttachment::maximumSize + 10'000; ++line)
        log += "INFO App logs: Request: POST; line " + std::to_string(line) + "\n";
    writeLog(log);
    fillIn();
    model->sendTapped();
    // loading turns on during the tap itself, while the request waits for the worker.
    EXPECT_EQ(outputs.loading, std::vector<bool>{true});
    EXPECT_FALSE(printed("TIMEOUT")) << "no request before the worker has read the log";
    env.runUntilIdle();
    ASSERT_TRUE(waitFor([&] { return outputs.successes > 0 || !outputs.errors.empty(); }));

    EXPECT_EQ(outputs.successes, 1);
    EXPECT_EQ(outputs.loading, (std::vector<bool>{true, false}));
    const auto tickets = service()->catalog().tickets().tickets();
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].subjectId, "2");
    EXPECT_EQ(tickets[0].message, "The tunnel drops every hour.");
    EXPECT_EQ(tickets[0].userEmail, "me@corvel.test");
    ASSERT_TRUE(tickets[0].techInfo);
    const auto& attached = *tickets[0].techInfo;
    // The attachment is the end of the log, no larger than maximumSize, and it starts with "INFO
    // App logs:", so the cut falls at the start of a line.
    EXPECT_LE(attached.size(), LogAttachment::maximumSize);
    EXPECT_EQ(attached.rfind("INFO App logs:", 0), 0u);
    EXPECT_EQ(log.substr(log.size() - attached.size()), attached);
    const auto requests = service()->requests("ticket.send");
    ASSERT_EQ(requests.size(), 1u);
    // The signature checks out although the log travels in the request, so it cannot cover the log
    // field.
    EXPECT_TRUE(requests[0].signatureValid) << "signed without the log";

    // Once on the tap, once for the outcome.
    const nlohmann::json properties = {{"topic_id", "2"}, {"send_tech", "1"}};
    EXPECT_EQ(sendEvents(), (std::vector<nlohmann::json>{properties, properties}));
}

// Three ways to end up without tech_info: the box unticked (send_tech "0"), a logs URL of "0", and
// a log path that is a symbolic link (both still send_tech "1").
TEST_F(SendRequestVMTest, TicketsWithoutALog) {
    struct Case {
        const char* name;
        bool box;
        std::function<void()> log;
        const char* sendTech;
    };
    const std::vector<Case> cases{
        {"box unticked", false, [&] { writeLog("CONNECTED\n"); }, "0"},
        {"no connection made yet", true, [] { UserDefaultsHelper::shared().setLogsURL("0"); }, "1"},
        {"log behind a link", true,
         [&] {
             auto file = writeLog("CONNECTED\n");
             auto link = file.parent_path() / "link.log";
             std::filesystem::create_symlink(file, link);
             UserDefaultsHelper::shared().setLogsURL(logFileURL(link));
         },
         "1"},
    };
    for (const auto& c : cases) {
        // Requests and analytics are cleared in every case, so each case's counts stand alone.
        service()->clearRequests();
        AnalyticsClient::shared().recorder().clear();
        makeModel();
        c.log();
        model->techInfo = c.box;
        fillIn();
        ASSERT_TRUE(sendAndWait()) << c.name;
        EXPECT_EQ(outputs.successes, 1) << c.name;
        const auto requests = service()->requests("ticket.send");
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].fields.count("tech_info"), 0u) << c.name;
        for (const auto& properties : sendEvents()) EXPECT_EQ(properties["send_tech"], c.sendTech) << c.name;
    }
}

// A slow service is waited for a whole minute before the request is retried.
TEST_F(SendRequestVMTest, SendUsesTheLongTimeOut) {
    // The service takes 60 seconds to answer the first request.
    service()->fail("ticket.send", Failure::delay(60));
    model->techInfo = false;
    fillIn();
    model->sendTapped();
    ASSERT_TRUE(waitFor([&] { return service()->requests("ticket.send").size() == 1; }));
    // At 59.9 seconds the first attempt is still waiting. The next 1.1 seconds reach the time-out
    // at 60 and then the 1-second retry delay, so a second request is made.
    env.advance(59.9);
    EXPECT_EQ(outputs.loading, std::vector<bool>{true});
    env.advance(0.1 + 1);  // the time-out, then the retry's delay
    ASSERT_TRUE(waitFor([&] { return service()->requests("ticket.send").size() == 2; }));
    service()->clearFailures();
    ASSERT_TRUE(waitFor([&] { return outputs.successes == 1; }));
    // Each attempt turns loading on and off once, which gives two pairs.
    EXPECT_EQ(outputs.loading, (std::vector<bool>{true, false, true, false}));
}

// A retry checks the form again and reads the log afresh; only the tap and
// the outcome are counted.
TEST_F(SendRequestVMTest, RetrySendsAgainWithTheLogReadAfresh) {
    auto file = writeLog("first line\n");
    auto dropOnce = Failure::closeConnection();
    // Only the first attempt has its connection closed, so the retry gets through.
    dropOnce.times = 1;
    service()->fail("ticket.send", dropOnce);
    fillIn();
    model->sendTapped();
    env.runUntilIdle();
    // The printed "retry+1 1" shows that the retry has been scheduled. The line is appended only
    // then, so it can reach the ticket only if the retry reads the file again.
    ASSERT_TRUE(waitFor([] { return printed("retry+1 1"); }));
    std::ofstream(file, std::ios::app) << "written before the retry\n";
    env.advance(1);
    env.runUntilIdle();
    ASSERT_TRUE(waitFor([&] { return outputs.successes == 1; }));

    EXPECT_EQ(outputs.loading, (std::vector<bool>{true, false, true, false}));
    const auto tickets = service()->catalog().tickets().tickets();
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].techInfo, "first line\nwritten before the retry\n");
    // The failed first attempt and the retry add no events of their own, so there are only two:
    // the tap and the outcome.
    EXPECT_EQ(sendEvents().size(), 2u);
}

TEST_F(SendRequestVMTest, FailureShowsTheErrorAndKeepsTheForm) {
    struct Case {
        const char* name;
        Failure reply;
        std::string shown;
    };
    // An error key is shown through the pack's text, and an error reply without a code is shown as
    // "unknown Error".
    const std::vector<Case> cases{
        {"the service's own error", Failure::errorEnvelope(12, "ticket_empty_form"), "Fill in every field."},
        {"an error without a code", Failure::json({{"status", "error"}}), "unknown Error"},
    };
    for (const auto& c : cases) {
        AnalyticsClient::shared().recorder().clear();
        makeModel();
        service()->fail("ticket.send", c.reply);
        model->techInfo = false;
        fillIn();
        ASSERT_TRUE(sendAndWait()) << c.name;
        EXPECT_EQ(outputs.errors, std::vector<std::string>{c.shown}) << c.name;
        EXPECT_EQ(outputs.successes, 0) << c.name;
        EXPECT_EQ(outputs.loading, (std::vector<bool>{true, false})) << c.name;
        EXPECT_EQ(model->text, "The tunnel drops every hour.") << c.name;
        EXPECT_EQ(model->themes.front().key, "2") << c.name;
        // The failure event repeats the tap's properties and adds error_code with the text that
        // was shown.
        const nlohmann::json failed = {{"topic_id", "2"}, {"send_tech", "0"}, {"error_code", c.shown}};
        EXPECT_EQ(sendEvents(), (std::vector<nlohmann::json>{{{"topic_id", "2"}, {"send_tech", "0"}}, failed})) << c.name;
    }
}

TEST_F(SendRequestVMTest, ModelGoneWhileTheLogIsReadSendsNothing) {
    writeLog("CONNECTED\n");
    fillIn();
    model->sendTapped();
    // The model is released after the tap but before the queued log read runs, and no ticket
    // request follows.
    model.reset();
    env.runUntilIdle();
    EXPECT_TRUE(service()->requests("ticket.send").empty());
}

// A real road into the log: a code sign-in and signed-in requests, all through
// a user proxy with a password, written by the app's logger into the file the
// ticket attaches. The ticket must carry the lines but none of the secrets.
TEST_F(SendRequestVMTest, AttachedLogCarriesNoTokenCodeOrPassword) {
    const auto kind = LoopbackProxy::Kind::microsocks;
    // Skipped when the local proxy program is missing.
    if (!LoopbackProxy::isInstalled(kind)) GTEST_SKIP() << "microsocks is not installed";
    auto proxy = LoopbackProxy::start(kind, "alice", "proxy-pass-5521", "127.0.0.3");
    ASSERT_TRUE(proxy);
    auto& settings = UserDefaultsHelper::shared();
    settings.setProxyEnabled(true);
    auto& manager = ProxyManager::shared();
    manager.setEnabledProxy(true);
    manager.setTypeProxy(TypeProxy::socks5);
    manager.setServer("127.0.0.1");
    manager.setPort(std::to_string(proxy->port()));
    manager.setAuth(true);
    manager.setLogin("alice");
    manager.setPassword("proxy-pass-5521");
    settings.setLogsURL(logFileURL(logFile));  // the file the app's logger writes in this case
    // Fixing the code lets the sign-in below finish, and gives a known value to look for in the
    // log.
    service()->catalog().setVerificationCode("740913");

    API::Auth::AuthWithMail start;
    start.deviceId = RequestValues::deviceId();
    start.email = "me@corvel.test";
    auto started = call(start);
    ASSERT_TRUE(started && started->asSuccess()) << errorText(*started);
    // The tokens are kept so that the final check can show they are absent from the attachment.
    const auto verificationToken = started->asSuccess()->payload.at("verification_token").get<std::string>();
    settings.setVerificationToken(verificationToken);
    settings.setVerificationId(started->asSuccess()->payload.at("verification_id").get<std::string>());
    API::Auth::CheckCode check;
    check.deviceId = start.deviceId;
    check.email = start.email;
    check.code = "740913";
    auto checked = call(check);
    ASSERT_TRUE(checked && checked->asSuccess()) << errorText(*checked);
    const auto userToken = checked->asSuccess()->payload.at("user_token").get<std::string>();
    settings.setUserToken(userToken);
    settings.setUserId(checked->asSuccess()->payload.at("user_id").get<std::string>());
    auto main = call(API::Main::GetMain());
    ASSERT_TRUE(main && main->asSuccess()) << errorText(*main);

    fillIn();
    ASSERT_TRUE(sendAndWait());
    ASSERT_EQ(outputs.successes, 1) << (outputs.errors.empty() ? "" : outputs.errors.front());
    const auto tickets = service()->catalog().tickets().tickets();
    ASSERT_EQ(tickets.size(), 1u);
    const auto attached = tickets[0].techInfo.value_or("");
    // The log does carry the sign-in request, with the code field masked.
    EXPECT_THAT(attached, HasSubstr("\"method\": \"auth.code\""));
    EXPECT_THAT(attached, HasSubstr("\"verification_code\": \"<masked>\""));
    // None of the code, the two tokens or the proxy password appears anywhere in the attachment.
    for (const std::string& secret : {std::string("740913"), verificationToken, userToken, std::string("proxy-pass-5521")})
        EXPECT_THAT(attached, Not(HasSubstr(secret)));
    EXPECT_EQ(service()->requests("ticket.send").at(0).peerAddress, "127.0.0.3") << "sent through the proxy";
    manager.reload();
}
