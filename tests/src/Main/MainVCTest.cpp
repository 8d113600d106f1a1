#include <gtest/gtest.h>

#include <vector>

#include "App/AppUIRegistration.h"
#include "Main/MainVC.h"
#include "foundation/DispatchQueue.h"
#include "support/TestEnvironment.h"
#include "uikit/UIAlertController.h"
#include "uikit/UIApplication.h"
#include "uikit/UIWindow.h"

namespace {
class MainVCTest : public CorvelTest {
protected:
    MainVCTest() {
        registerAppUI();
        UIApplication::shared().reset();
    }
    ~MainVCTest() override { UIApplication::shared().reset(); }

    // Configuration requests wait here until the test answers them.
    std::vector<rx::Observer<ApiResult>> pending;
    std::shared_ptr<OpenVPNManager> manager = std::make_shared<OpenVPNManager>([this](const APIRequest&, std::int64_t) {
        return rx::Observable<ApiResult>::create([this](rx::Observer<ApiResult> observer) {
            pending.push_back(observer);
            return rx::DisposablePtr{};
        });
    });
};
}  // namespace

TEST_F(MainVCTest, AFailedConfigurationRequestIsShownAsAnAlertFromTheMainLoop) {
    auto screen = std::make_shared<MainVC>("", manager, std::weak_ptr<RouterProtocol>{});
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    EXPECT_EQ(screen->vpnManager, manager);

    manager->requestConfig(0);
    env.runUntilIdle();
    ASSERT_EQ(pending.size(), 1u);
    // The answer arrives in a global task, as the controller's own tasks send theirs.
    auto failure = RequestAppError::textError("Server busy", 7);
    DispatchQueue::global().async([this, failure] { pending.back().onNext(ApiResult::failure(failure)); });
    env.runUntilIdle();

    auto alert = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), failure.text());
}
