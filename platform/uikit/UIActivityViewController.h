#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uikit/UIViewController.h"

// The share sheet. There are no other apps to hand items to here, so it shows
// what it shares (texts and links as they stand, files by their path) and
// offers what the desktop can do with them: copy the text, or a file's path,
// to the pasteboard, and open a file's folder. It is always left by Cancel,
// by a tap outside its card or by the back swipe.
class UIActivityViewController : public UIViewController {
public:
    using super = UIViewController;
    // completed: an action ran; false when the sheet was cancelled.
    using Completion = std::function<void(bool completed)>;

    // Items are URLs (web or file) and texts; others are not shown.
    explicit UIActivityViewController(std::vector<std::any> activityItems);

    std::vector<std::any> activityItems;
    Completion completionWithItemsHandler;
    // Where an action sheet or share sheet points from, on screens that need an anchor.
    std::weak_ptr<UIView> sourceView;
    CGRect sourceRect;

    // What the sheet offers, in order, and doing one of them; each closes the sheet.
    enum class Action { copy, copyPath, openFolder, cancel };
    std::vector<Action> actions() const;
    bool perform(Action action);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void describe(DumpFields& fields) const override;

private:
    std::vector<std::string> texts() const;
    std::vector<std::string> filePaths() const;
    void close(bool completed);
};
