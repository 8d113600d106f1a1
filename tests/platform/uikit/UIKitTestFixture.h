#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/TestEnvironment.h"
#include "uikit/NibLoader.h"
#include "uikit/UIAppearance.h"
#include "uikit/UIApplication.h"
#include "uikit/UIColor.h"
#include "uikit/UIImage.h"
#include "uikit/UIResponder.h"
#include "uikit/UIScreen.h"
#include "uikit/UIViewController.h"
#include "uikit/UIWindow.h"

// A clean toolkit per case: no windows, no appearance values, a recording
// link opener, a light system style and the test layouts folder.
class UIKitTest : public CorvelTest {
protected:
    UIKitTest() {
        UIApplication::shared().reset();
        UIAppearance::reset();
        UIScreen::main().reset();
        if (auto responder = UIResponder::currentFirstResponder()) responder->resignFirstResponder();
        NibLoader::clearSearchPaths();
        NibLoader::addSearchPath(CORVEL_UIKIT_TEST_LAYOUTS);
    }
    ~UIKitTest() override {
        UIApplication::shared().reset();
        UIAppearance::reset();
        NibLoader::clearSearchPaths();
    }

    // A shown window with root as its root controller.
    std::shared_ptr<UIWindow> showInWindow(const std::shared_ptr<UIViewController>& root) {
        auto window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        return window;
    }
};

// Records its life cycle into a shared journal as "<name>.<event>".
class JournalController : public UIViewController {
public:
    JournalController(std::string name, std::shared_ptr<std::vector<std::string>> journal)
        : name_(std::move(name)), journal_(std::move(journal)) {}
    void viewDidLoad() override { journal_->push_back(name_ + ".didLoad"); }
    void viewWillAppear(bool) override { journal_->push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { journal_->push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { journal_->push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { journal_->push_back(name_ + ".didDisappear"); }

private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> journal_;
};
