#include <gtest/gtest.h>

#include "UIKitTestFixture.h"
#include "uikit/ClassRegistry.h"
#include "uikit/UIButton.h"
#include "uikit/UILabel.h"
#include "uikit/UITextField.h"
#include "uikit/ViewDump.h"

namespace {
std::vector<std::string> awakeOrder;

class AwakeButton : public UIButton {
public:
    void awakeFromNib() override { awakeOrder.push_back("button:" + std::string(superview() ? "in tree" : "alone")); }
};

class LoginScreen : public UIViewController {
public:
    LoginScreen() : UIViewController(std::string("LoginScreen")) {}
    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UITextField> emailField;
    std::vector<std::string> sent;
    void awakeFromNib() override { awakeOrder.push_back("controller"); }
    void viewDidLoad() override {
        awakeOrder.push_back(titleLabel.lock() ? "didLoad with outlets" : "didLoad without outlets");
    }

protected:
    void declareConnections(Connections& c) override {
        UIViewController::declareConnections(c);
        c.outlet("titleLabel", titleLabel);
        c.outlet("emailField", emailField);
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
    EXPECT_EQ(awakeOrder, (std::vector<std::string>{"button:in tree", "didLoad with outlets"}));
    auto field = screen->emailField.lock();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->keyboardType, UIKeyboardType::emailAddress);
    EXPECT_DOUBLE_EQ(field->layer().cornerRadius, 8);

    field->typeText("a@b.c");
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
    auto login = NibLoader::instantiateScene<LoginScreen>("TestBoard", "Login");
    ASSERT_TRUE(login);
    EXPECT_EQ(awakeOrder, std::vector<std::string>{"controller"});
    EXPECT_EQ(login->title(), "Login");
    EXPECT_FALSE(login->isViewLoaded());
    EXPECT_EQ(login->view()->frame(), CGRect(0, 0, 390, 844));

    EXPECT_EQ(NibLoader::instantiateScene<LoginScreen>("TestBoard", "Plain"), nullptr);
    EXPECT_EQ(NibLoader::instantiateScene("TestBoard", "Broken"), nullptr);
    EXPECT_EQ(NibLoader::instantiateScene("TestBoard", "Missing"), nullptr);
    EXPECT_EQ(NibLoader::instantiateScene("NoBoard", "Login"), nullptr);
    EXPECT_EQ(NibLoader::instantiateScene("../TestBoard", "Login"), nullptr);
}
