#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uikit/UITextField.h"
#include "uikit/UIViewController.h"

enum class UIAlertActionStyle { defaultStyle = 0, cancel = 1, destructive = 2 };
enum class UIAlertControllerStyle { actionSheet = 0, alert = 1 };

class UIAlertAction : public NSObject {
public:
    using super = NSObject;
    using Handler = std::function<void(UIAlertAction&)>;
    UIAlertAction(std::optional<std::string> title, UIAlertActionStyle style, Handler handler = {})
        : title(std::move(title)), style(style), handler(std::move(handler)) {}
    std::optional<std::string> title;
    UIAlertActionStyle style;
    Handler handler;
    bool isEnabled = true;
};

// An alert or action sheet: a title, a message, buttons and optional text fields.
class UIAlertController : public UIViewController {
public:
    using super = UIViewController;
    UIAlertController(std::optional<std::string> title, std::optional<std::string> message, UIAlertControllerStyle style);

    std::optional<std::string> message;
    UIAlertControllerStyle preferredStyle() const { return style_; }
    void addAction(std::shared_ptr<UIAlertAction> action) { actions_.push_back(std::move(action)); }
    const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
    void addTextField(const std::function<void(UITextField&)>& configure = {});
    const std::vector<std::shared_ptr<UITextField>>& textFields() const { return textFields_; }
    std::shared_ptr<UIAlertAction> preferredAction;

    // A tap on the button at index: runs its handler and dismisses the alert.
    bool tapAction(size_t index);
    // The same, by button title.
    bool tapAction(const std::string& title);

    void loadView() override;
    // The first text field takes typing as the alert opens and gives it up as it goes.
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void describe(DumpFields& fields) const override;

private:
    UIAlertControllerStyle style_;
    std::vector<std::shared_ptr<UIAlertAction>> actions_;
    std::vector<std::shared_ptr<UITextField>> textFields_;
};
