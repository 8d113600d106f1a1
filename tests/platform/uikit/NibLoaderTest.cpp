/*
 * Tests that the layout loader builds a controller's views from a layout file, connects the
 * outlets and actions the controller declares, and reports errors. The shared awakeOrder vector
 * records awakeFromNib and viewDidLoad calls in the order they run. The fixture clears it and
 * registers the two subclasses by name, so that "class" strings in a layout can construct them.
 * The tests drive a screen loaded from its layout with typing and taps, and check that scenes come
 * back only as the requested class. They also check that every malformed layout fails as a whole,
 * with an error prefixed by the file name.
 */
#include <gtest/gtest.h>

#include "UIKitTestFixture.h"
#include "uikit/ClassRegistry.h"
#include "uikit/UIButton.h"
#include "uikit/UILabel.h"
#include "uikit/UITextField.h"
#include "uikit/ViewDump.h"

#include <nlohmann/json.hpp>

namespace {
// A global shared by the test classes; the fixture empties it so entries from an earlier test
// don't leak into the next test's order checks.
std::vector<std::string> awakeOrder;

class AwakeButton : public UIButton {
public:
    // Records whether the button already had a superview when awoken. The first test expects "in
    // tree", so the loader attaches subviews before it calls awakeFromNib.
    void awakeFromNib() override { awakeOrder.push_back("button:" + std::string(superview() ? "in tree" : "alone")); }
};

class LoginScreen : public UIViewController {
public:
    // The string names the layout the controller loads; for BrokenScreen below, the reported error
    // names BrokenScreen.json.
    LoginScreen() : UIViewController(std::string("LoginScreen")) {}
    // Outlets are weak, so the view tree owns the views; lock() stays empty until the loader
    // connects the outlet.
    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UITextField> emailField;
    std::vector<std::string> sent;
    void awakeFromNib() override { awakeOrder.push_back("controller"); }
    void viewDidLoad() override {
        // Shows whether outlets were connected before viewDidLoad ran; the first test expects them
        // to be.
        awakeOrder.push_back(titleLabel.lock() ? "didLoad with outlets" : "didLoad without outlets");
    }

protected:
    // Only names declared here can be connected. A layout naming any other outlet or action fails
    // with "LoginScreen has no outlet/action". The base call comes first so its own connections
    // stay declared.
    void declareConnections(Connections& c) override {
        UIViewController::declareConnections(c);
        c.outlet("titleLabel", titleLabel);
        c.outlet("emailField", emailField);
        // The field is read through the weak outlet at tap time; if it has gone, nothing is
        // recorded.
        c.action("sendTap:", [this](const NSObjectPtr&) {
            if (auto field = emailField.lock()) sent.push_back(field->text());
        });
    }
};
}  // namespace

class NibLoaderTest : public UIKitTest {
protected:
    NibLoaderTest() {
        awakeOrder.clear();
        ClassRegistry::shared().registerClass<AwakeButton>("AwakeButton");
        ClassRegistry::shared().registerClass<LoginScreen>("LoginScreen");
    }
};

TEST_F(NibLoaderTest, ScreenFromLayoutIsDrivenByTapsAndTypingAndDumpedAsText) {
    auto screen = std::make_shared<LoginScreen>();
    auto window = showInWindow(screen);
    // No "controller" entry appears because this controller comes from make_shared, not from a
    // layout. Only the loaded button's awake and then viewDidLoad are recorded.
    EXPECT_EQ(awakeOrder, (std::vector<std::string>{"button:in tree", "didLoad with outlets"}));
    auto field = screen->emailField.lock();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->keyboardType, UIKeyboardType::emailAddress);
    EXPECT_DOUBLE_EQ(field->layer().cornerRadius, 8);

    field->typeText("a@b.c");
    // (100,240) falls inside the button's frame (20,220,350,50): x from 20 to 370, y from 220 to
    // 270.
    EXPECT_TRUE(window->tap(CGPoint{100, 240}));  // on the button
    EXPECT_EQ(screen->sent, std::vector<std::string>{"a@b.c"});

    EXPECT_EQ(ViewDump::dump(*window),
              "UIWindow frame=(0,0,390,844) key=true\n"
              "  UIView [LoginScreen state=appeared] frame=(0,0,390,844) background=#101010FF\n"
              "    UILabel frame=(20,100,350,30) text=\"Sign in\" font=.SFUI-Regular 17 color=#FFFFFFFF align=center\n"
              "    UITextField frame=(20,150,350,44) cornerRadius=8 text=\"a@b.c\" placeholder=\"E-mail\" font=.SFUI-Regular 17 editing=true\n"
              "    AwakeButton frame=(20,220,350,50) tag=5 title=\"Send\" titleColor=#007AFFFF\n");
}

TEST_F(NibLoaderTest, StoryboardScenesComeOnlyAsTheExpectedClass) {
    // Here the controller itself comes from the board, so its awakeFromNib runs, but its view
    // stays unloaded until view() is first called.
    auto login = NibLoader::instantiateScene<LoginScreen>("TestBoard", "Login");
    ASSERT_TRUE(login);
    EXPECT_EQ(awakeOrder, std::vector<std::string>{"controller"});
    EXPECT_EQ(login->title(), "Login");
    EXPECT_FALSE(login->isViewLoaded());
    EXPECT_EQ(login->view()->frame(), CGRect(0, 0, 390, 844));

    // "Plain" exists but is not a LoginScreen, so the typed call gives null. The untyped calls
    // fail for a broken scene, a missing scene, a missing board, and a board name that climbs out
    // with "../".
    EXPECT_EQ(NibLoader::instantiateScene<LoginScreen>("TestBoard", "Plain"), nullptr);
    EXPECT_EQ(NibLoader::instantiateScene("TestBoard", "Broken"), nullptr);
    EXPECT_EQ(NibLoader::instantiateScene("TestBoard", "Missing"), nullptr);
    EXPECT_EQ(NibLoader::instantiateScene("NoBoard", "Login"), nullptr);
    EXPECT_EQ(NibLoader::instantiateScene("../TestBoard", "Login"), nullptr);
}

// A broken file fails as a whole, naming the file and the object, and its
// screen shows the error instead of staying blank.
TEST_F(NibLoaderTest, BrokenLayoutsFailLoudlyNamingTheFileAndTheObject) {
    // Builds a root UIView holding the given child and opens the connections array; each case
    // closes it with "]}" or adds one connection first.
    auto view = [](const std::string& child) {
        return R"({"objects": [{"class": "UIView", "id": "root", "subviews": [)" + child + R"(]}], "connections": [)";
    };
    const std::string label = R"({"class": "UILabel", "id": "title"})";
    struct Case {
        std::string json, error;
    };
    // Each expected error is matched as a substring, so a case gives only its distinctive part.
    const std::vector<Case> cases{
        {view(R"({"class": "NoSuchView", "id": "title"})") + "]}", R"(object "title": unknown class "NoSuchView")"},
        {view(R"({"class": "UILabel", "id": "title", "properties": {"textColour": "#FFFFFF"}})") + "]}",
         R"(object "title": UILabel has no property "textColour")"},
        {view(R"({"class": "UILabel", "id": "title", "properties": {"numberOfLines": "two"}})") + "]}",
         R"(object "title": property "numberOfLines": expected a whole number)"},
        {view(R"({"class": "UILabel", "id": "title", "properties": {"textAlignment": "middle"}})") + "]}",
         R"(object "title": property "textAlignment": expected one of "natural")"},
        {view(R"({"class": "UILabel", "id": "title", "layout": {"top": {"to": "nobody.bottom"}}})") + "]}",
         R"(object "title": layout "top": no view with id "nobody")"},
        {view(R"({"class": "UILabel", "id": "title", "layout": {"leading": 1, "trailing": 1, "width": 10}})") + "]}",
         R"(object "title": layout "width": an axis takes at most two)"},
        {view(R"({"class": "UILabel", "id": "a", "layout": {"top": {"to": "b.bottom"}}},
                 {"class": "UILabel", "id": "b", "layout": {"top": {"to": "a.bottom"}}})") + "]}",
         R"(layout loop through)"},
        {view(label) + R"({"outlet": "subtitleLabel", "destination": "title"}]})", R"(outlet "subtitleLabel": LoginScreen has no outlet "subtitleLabel")"},
        {view(label) + R"({"outlet": "emailField", "destination": "title"}]})", R"(LoginScreen has no outlet "emailField" that takes a UILabel)"},
        {view(R"({"class": "UIButton", "id": "send"})") + R"({"action": "sendTapped:", "source": "send"}]})",
         R"(action "sendTapped:": LoginScreen has no action "sendTapped:")"},
        {view(label) + R"({"action": "sendTap:", "source": "title"}]})", R"(action "sendTap:": the source is not a control)"},
        {view(label) + R"({"outlet": "titleLabel", "destination": "heading"}]})", R"(no object with id "heading")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto screen = std::make_shared<LoginScreen>();
        // The file name passed here is what every error must start with.
        auto result = NibLoader::loadNibJSON(nlohmann::json::parse(c.json), screen, "Broken.json");
        EXPECT_FALSE(result.ok());
        // Even cases whose label is valid leave no objects and no connected titleLabel.
        EXPECT_TRUE(result.objects.empty());
        // rfind with position 0 only matches at the start, so this checks the prefix.
        EXPECT_EQ(result.error.rfind("Broken.json: ", 0), 0u) << result.error;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        EXPECT_FALSE(screen->titleLabel.lock()) << "no outlet is connected from a broken file";
    }

    std::vector<std::string> reported;
    // The handler captures reported by reference; it is reset right after the load so it never
    // outlives the vector.
    NibLoader::setErrorHandler([&](const std::string& error) { reported.push_back(error); });
    class BrokenScreen : public UIViewController {
    public:
        BrokenScreen() : UIViewController(std::string("BrokenScreen")) {}
    };
    auto broken = std::make_shared<BrokenScreen>();
    auto window = showInWindow(broken);
    NibLoader::setErrorHandler(nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("BrokenScreen.json: object \"badge\": unknown class \"Badge\""), std::string::npos) << reported[0];
    // The failed screen gets a view marked "layoutError" whose dumped text names the file, rather
    // than an empty view.
    EXPECT_EQ(broken->view()->accessibilityIdentifier, "layoutError");
    EXPECT_NE(ViewDump::dump(*window).find("Layout error: BrokenScreen.json"), std::string::npos);
}
