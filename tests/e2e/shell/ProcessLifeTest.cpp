// The app's process as a user meets it: a second start while it runs, a
// start after it was killed mid-way, a quit while a large reply is parsed,
// and starts with FIFOs planted where it keeps its lock and its stores.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "AppEndToEnd.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "net/Transfer.h"
#include "networkextension/NEPreferencesStore.h"
#include "service/LanguagePacks.h"
#include "support/FifoRescue.h"
#include "support/TextFiles.h"

namespace {
namespace fs = std::filesystem;

// Every regular file below folder, by its path there, with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = readText(entry.path());
    return files;
}

// The thread of process pid that carries name, if any.
std::optional<pid_t> threadNamed(pid_t pid, const std::string& name) {
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (readText(task.path() / "comm") == name + "\n") return static_cast<pid_t>(std::stol(task.path().filename()));
    }
    return std::nullopt;
}

// One thread of a child held where it stands, as a debugger holds it, while
// the rest of its process runs on: it does nothing more until its process
// ends, or until the holder goes and lets it go.
class HeldThread {
public:
    explicit HeldThread(pid_t thread) : thread_(thread) {
        seized_ = ::ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) == 0;
        int status = 0;
        held_ = seized_ && ::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) == 0 &&
                ::waitpid(thread, &status, __WALL) == thread && WIFSTOPPED(status);
        if (!held_) error_ = std::strerror(errno);
    }
    ~HeldThread() {
        // A thread still there goes on; one that went with its process is taken.
        if (seized_ && !ended_ && ::ptrace(PTRACE_DETACH, thread_, nullptr, nullptr) != 0) ::waitpid(thread_, nullptr, __WALL);
    }
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;

    bool held() const { return held_; }
    const std::string& error() const { return error_; }
    // Whether the thread has ended with its process. The process's own end
    // is told its parent only once this one is taken.
    bool ended() {
        int status = 0;
        const pid_t done = ended_ ? 0 : ::waitpid(thread_, &status, __WALL | WNOHANG);
        if (done < 0 || (done == thread_ && (WIFEXITED(status) || WIFSIGNALED(status)))) ended_ = true;
        return ended_;
    }

private:
    pid_t thread_;
    bool seized_ = false;
    bool held_ = false;
    bool ended_ = false;
    std::string error_;
};

size_t startEvents() {
    const auto text = readText(AnalyticsClient::defaultFile());
    size_t count = 0;
    for (size_t at = text.find(R"("event_type":"start")"); at != std::string::npos; at = text.find(R"("event_type":"start")", at + 1))
        ++count;
    return count;
}
}  // namespace

class ProcessLifeTest : public AppEndToEnd {
protected:
    // A first start through the consent and the onboarding to the tabs, and a quit.
    void runAFirstStart() {
        auto app = startApp("first.txt");
        ControlClient client;
        ASSERT_TRUE(connectWhenListening(client)) << readText(env.root() / "first.txt");
        ASSERT_NO_FATAL_FAILURE(passFirstStart(client));
        ASSERT_TRUE(client.quit());
        ASSERT_EQ(app->exitStatus(), 0);
    }
};

TEST_F(ProcessLifeTest, ASecondStartFindsTheFirstBeforeItLaunchesAnything) {
    auto first = startApp("first.txt");
    ControlClient client;
    ASSERT_TRUE(connectWhenListening(client)) << readText(env.root() / "first.txt");
    ASSERT_TRUE(client.waitFor("splashView", 15)) << client.lastError();
    ASSERT_EQ(startEvents(), 1u);
    const auto requestsBefore = service->requests().size();

    auto second = startApp("second.txt");
    EXPECT_EQ(second->exitStatus(), 1);
    EXPECT_NE(readText(env.root() / "second.txt").find("already running"), std::string::npos) << readText(env.root() / "second.txt");
    EXPECT_EQ(startEvents(), 1u) << "the second start logged a launch";
    EXPECT_EQ(service->requests().size(), requestsBefore);
    EXPECT_TRUE(client.dump()) << "the first app still answers: " << client.lastError();
    ASSERT_TRUE(client.quit());
    EXPECT_EQ(first->exitStatus(), 0);
}

TEST_F(ProcessLifeTest, KilledDuringTheFirstStartItComesBackToWhereItWas) {
    // The first load stops while the language pack is on its way, and the app is killed there.
    service->fail("get.langfile", ServiceStandIn::Failure::delay(60));
    {
        auto app = startApp("killed.txt");
        ControlClient client;
        ASSERT_TRUE(connectWhenListening(client)) << readText(env.root() / "killed.txt");
        ASSERT_TRUE(client.waitFor("privacyOkButton", 15)) << client.lastError();
        ASSERT_TRUE(client.tap("privacyOkButton")) << client.lastError();
        ASSERT_TRUE(env.scheduler().waitUntil([&] { return !service->requests("get.langfile").empty(); }, 20));
        app->signal(SIGKILL);
        EXPECT_EQ(app->exitStatus(), -1);
    }
    service->clearFailures();

    auto app = startApp("again.txt");
    ControlClient client;
    ASSERT_TRUE(connectWhenListening(client)) << readText(env.root() / "again.txt");
    // The consent given before the kill holds; the load runs again and goes on.
    // The controls show once the first slide's animation is set.
    ASSERT_TRUE(client.waitFor("onboardingPageControl pages=3", 30)) << client.lastError() << "\n" << *client.dump();
    ASSERT_TRUE(client.tap("onboardingSkipButton")) << client.lastError();
    ASSERT_TRUE(client.waitFor("MainTabBarVC", 15)) << client.lastError();
    ASSERT_TRUE(client.quit());
    EXPECT_EQ(app->exitStatus(), 0);

    EXPECT_TRUE(UserDefaultsHelper::shared().privacyShowed());
    EXPECT_FALSE(LangManager::shared().needsUpdate(LanguagePacks::version));
    EXPECT_EQ(service->requests("get.langfile").size(), 2u);
}

// A quit while a large reply was parsed waited for the parse (seconds; on a
// busy machine half a minute), and a start meanwhile answered "already
// running". The parse's result has nobody to take it: the process is gone at
// once, its stores as the last whole write left them, and a start right
// after goes on from them. The parse is held where it stands, as a debugger
// holds a thread, so it outlasts any bound whatever the machine's speed.
TEST_F(ProcessLifeTest, AQuitDuringALargeReplysParseEndsAtOnceAndTheNextStartGoesOn) {
    ASSERT_NO_FATAL_FAILURE(runAFirstStart());
    const auto cachedReply = UserDefaults::standard().data(UserDefaultsHelper::shared().kUserSettings);
    ASSERT_TRUE(cachedReply);

    // A reply of 12 MB of locations, sent in pieces: a large reply on a slow
    // link, read off the main loop for a good second in a debug build.
    auto reply = service->catalog().answer({{"method", "load.main"}, {"device_id", "large"}});
    const std::string location = reply["response"]["locations_list"].at(0).dump();
    std::string locations = "[";
    while (locations.size() < (12u << 20)) locations += location + ",";
    locations.back() = ']';
    reply["response"]["locations_list"] = "LOCATIONS";
    std::string body = reply.dump();
    body.replace(body.find("\"LOCATIONS\""), std::string("\"LOCATIONS\"").size(), locations);
    ASSERT_LT(body.size(), net::Transfer::maxReplyBytes);
    service->fail("load.main", ServiceStandIn::Failure::trickle(body, 16, 0.05));
    {
        auto app = startApp("second.txt");
        ControlClient client;
        ASSERT_TRUE(connectWhenListening(client)) << readText(env.root() / "second.txt");
        std::optional<pid_t> parsing;
        ASSERT_TRUE(env.scheduler().waitUntil([&] { return (parsing = threadNamed(app->pid(), net::Transfer::parsingThreadName)).has_value(); }, 60))
            << readText(env.root() / "second.txt");
        HeldThread held(*parsing);
        if (!held.held()) GTEST_SKIP() << "cannot hold a thread of the app (" << held.error() << ")";
        ASSERT_EQ(threadNamed(app->pid(), net::Transfer::parsingThreadName), parsing) << "held after its parse";
        ASSERT_TRUE(client.quit()) << client.lastError();
        // Bound for a sanitizer build on a busy machine; the held parse never ends.
        if (!env.scheduler().waitUntil([&] { return held.ended(); }, 10)) {
            app->signal(SIGKILL);
            env.scheduler().waitUntil([&] { return held.ended(); }, 30);
            FAIL() << "still running 10 s after the quit\n" << readText(env.root() / "second.txt");
        }
        ASSERT_EQ(app->exitStatus(10), 0) << readText(env.root() / "second.txt");
        const auto output = readText(env.root() / "second.txt");
        for (const char* mark : sanitizerMarks) EXPECT_EQ(output.find(mark), std::string::npos) << mark << ":\n" << output;
        EXPECT_EQ(output.find("ThreadSanitizer"), std::string::npos) << output;  // a thread left at work is no leak
    }
    service->clearFailures();

    // The stores as the first run left them: its consent, onboarding and cached reply.
    UserDefaults stored(Paths::userDefaultsFile());
    EXPECT_EQ(stored.boolean("kPrivacyShowed"), true);
    EXPECT_EQ(stored.data(UserDefaultsHelper::shared().kUserSettings), cachedReply);
    EXPECT_TRUE(UserDefaultsHelper::shared().onboardingFinished());
    for (const auto& [name, bytes] : filesUnder(env.root())) EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << name;

    auto app = startApp("third.txt");
    ControlClient client;
    ASSERT_TRUE(connectWhenListening(client)) << readText(env.root() / "third.txt");
    ASSERT_TRUE(client.waitFor("MainTabBarVC", 30)) << client.lastError() << "\n" << readText(env.root() / "third.txt");
    ASSERT_TRUE(client.quit());
    EXPECT_EQ(app->exitStatus(), 0) << readText(env.root() / "third.txt");
}

TEST_F(ProcessLifeTest, ALockFileThatIsNoFileIsNamedNotTakenForARunningApp) {
    ASSERT_EQ(::mkfifo((env.root() / "corvel-vpn.lock").c_str(), 0600), 0);
    auto app = startApp("lock.txt");
    EXPECT_EQ(app->exitStatus(), 1);
    const auto said = readText(env.root() / "lock.txt");
    EXPECT_EQ(said.find("already running"), std::string::npos) << said;
    EXPECT_NE(said.find("corvel-vpn.lock is not a regular file"), std::string::npos) << said;
}

// A reader blocked on the FIFO held the store's lock, and the main screen waited on it for good.
// (The kill switch's marker is not planted here: any marker has a start delete the switch's table,
// which would reach the machine's firewall; HostileFilesTests plants it in a namespace of its own.)
TEST_F(ProcessLifeTest, FifosAtTheStoresHoldNoStartAndAreSetAside) {
    const std::filesystem::path fifos[] = {NEPreferencesStore::file()};
    std::vector<std::unique_ptr<FifoRescue>> rescues;
    for (const auto& fifo : fifos) {
        std::filesystem::create_directories(fifo.parent_path());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        rescues.push_back(std::make_unique<FifoRescue>(fifo, 20));
    }
    auto app = startApp("fifos.txt");
    ControlClient client;
    ASSERT_TRUE(connectWhenListening(client)) << readText(env.root() / "fifos.txt");
    ASSERT_NO_FATAL_FAILURE(passFirstStart(client));
    for (auto& rescue : rescues) EXPECT_FALSE(rescue->dismiss()) << "a read blocked on a FIFO";
    for (const auto& fifo : fifos) EXPECT_TRUE(std::filesystem::is_fifo(fifo.string() + ".corrupt-1")) << fifo;
    ASSERT_TRUE(client.quit());
    EXPECT_EQ(app->exitStatus(), 0);
}

// Backup tools snapshot a folder with `cp -al`: every file there becomes a
// second name of the same file. The app starts from such a data root with
// its settings, and what it writes (settings, the language store, analytics,
// its lock) never reaches the snapshot, which keeps every byte.
TEST_F(ProcessLifeTest, AHardLinkSnapshotOfTheDataRootCostsNoSettingAndIsLeftAsItWas) {
    ASSERT_NO_FATAL_FAILURE(runAFirstStart());
    const fs::path snapshot = env.root().parent_path() / (env.root().filename().string() + "-snapshot");
    ASSERT_EQ(std::system(("cp -al '" + env.root().string() + "' '" + snapshot.string() + "'").c_str()), 0);
    const auto before = filesUnder(snapshot);
    for (const auto* shared : {"corvel-vpn.lock", "UserDefaults.json", "Documents/default.sqlite", "Library/Analytics/events.jsonl"})
        ASSERT_EQ(fs::hard_link_count(snapshot / shared), 2u) << shared;

    // A newer reply and language pack, so the start writes the settings and the language store.
    auto reply = service->catalog().answer({{"method", "load.main"}, {"device_id", "snapshot"}});
    reply["response"]["faq_link"] = "https://127.0.0.1/faq-after-the-snapshot";
    reply["response"]["language"]["last_lang_ver"] = LanguagePacks::version + 1;
    service->fail("load.main", ServiceStandIn::Failure::json(reply));
    auto app = startApp("second.txt");
    ControlClient client;
    ASSERT_TRUE(connectWhenListening(client)) << readText(env.root() / "second.txt");
    // Straight to the tabs: the consent and the onboarding are remembered.
    ASSERT_TRUE(client.waitFor("MainTabBarVC", 30)) << client.lastError() << "\n" << readText(env.root() / "second.txt");
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return service->requests("get.langfile").size() == 2; }, 20));
    ASSERT_TRUE(client.quit());
    EXPECT_EQ(app->exitStatus(), 0) << readText(env.root() / "second.txt");

    const auto after = filesUnder(snapshot);
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : before)
        if (!after.count(name) || after.at(name) != bytes) changed.push_back(name);
    EXPECT_EQ(changed, std::vector<std::string>{}) << "written through the snapshot's names";
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : filesUnder(env.root())) EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << name;
    const auto cached = UserDefaults::standard().data(UserDefaultsHelper::shared().kUserSettings).value_or(Data{});
    EXPECT_NE(std::string(cached.begin(), cached.end()).find("faq-after-the-snapshot"), std::string::npos);
    EXPECT_EQ(startEvents(), 2u);
    fs::remove_all(snapshot);
}

// A snapshot taken while the app runs names the files it has open: what the
// app writes after it (the Persian pack and the choice of it, the events of
// the choosing, the store's close at the quit) goes to files of the app's
// own, and the snapshot keeps the bytes it was taken with.
TEST_F(ProcessLifeTest, AHardLinkSnapshotTakenWhileTheAppRunsKeepsItsBytesWhenTheAppWritesAgain) {
    auto app = startApp("running.txt");
    ControlClient client;
    ASSERT_TRUE(connectWhenListening(client)) << readText(env.root() / "running.txt");
    ASSERT_NO_FATAL_FAILURE(passFirstStart(client));
    const fs::path snapshot = env.root().parent_path() / (env.root().filename().string() + "-snapshot");
    ASSERT_EQ(std::system(("cp -al '" + env.root().string() + "' '" + snapshot.string() + "'").c_str()), 0);
    auto before = filesUnder(snapshot);
    for (const auto* shared : {"UserDefaults.json", "Documents/default.sqlite", "Documents/default.sqlite-wal",
                               "Library/Analytics/events.jsonl"})
        ASSERT_EQ(fs::hard_link_count(snapshot / shared), 2u) << shared;

    // Settings, the application's page, its language page and there the
    // second row: Persian, whose pack the app downloads and stores.
    ASSERT_NO_FATAL_FAILURE(settle(client));
    ASSERT_TRUE(client.tapTab(1)) << client.lastError();
    ASSERT_TRUE(client.waitFor("settingsView", 15)) << client.lastError();
    for (const auto& [row, page] : {std::pair{1, "settingsSubtitleSwitchCell"}, {4, "settingsRadioCell"}}) {
        ASSERT_NO_FATAL_FAILURE(settle(client));
        ASSERT_TRUE(client.selectRow("settingsTable", row)) << client.lastError();
        ASSERT_TRUE(client.waitFor(page, 15)) << client.lastError();
    }
    ASSERT_NO_FATAL_FAILURE(settle(client));
    ASSERT_TRUE(client.selectRow("settingsTable", 1)) << client.lastError();
    // The tab bar, built again in Persian once the pack is stored.
    ASSERT_TRUE(client.waitFor("تنظیمات", 30)) << client.lastError();
    ASSERT_TRUE(client.quit());
    EXPECT_EQ(app->exitStatus(), 0) << readText(env.root() / "running.txt");

    auto after = filesUnder(snapshot);
    // What the app printed, which this case keeps in the data root.
    for (auto* files : {&before, &after}) files->erase("running.txt");
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : before)
        if (!after.count(name) || after.at(name) != bytes) changed.push_back(name);
    EXPECT_EQ(changed, std::vector<std::string>{}) << "written through the snapshot's names";
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(UserDefaultsHelper::shared().appLanguage(), "fa");
    EXPECT_TRUE(LangManager::shared().hasPack("fa"));
    fs::remove_all(snapshot);
}
