/*
 * A share sheet shown over the current screen. Its items are sorted into texts (strings and
 * non-file URLs) and file paths; Copy appears only with texts, Copy Path and Open Folder only with
 * paths, and Cancel always. loadView builds a dimmed backdrop, a card listing the items above
 * their buttons, and a separate Cancel card, both pinned near the bottom. Buttons, a tap on the
 * backdrop and the back swipe all go through perform, which acts and then calls close to dismiss
 * and report whether anything but Cancel was chosen.
 */
#include "uikit/UIActivityViewController.h"

#include <filesystem>

#include "uikit/UIApplication.h"
#include "uikit/UIButton.h"
#include "uikit/UILabel.h"
#include "uikit/UINavigationController.h"
#include "uikit/UIPasteboard.h"
#include "uikit/UIScreen.h"
#include "uikit/UIScreenEdgePanGestureRecognizer.h"
#include "uikit/UITapGestureRecognizer.h"
#include "uikit/URL.h"

namespace {
constexpr double margin = 8;
constexpr double buttonHeight = 56;
const UIColor cardColour(RGBA{0.97, 0.97, 0.97, 1}, RGBA{0.17, 0.17, 0.18, 1});
const UIColor hairlineColour(RGBA{0.24, 0.24, 0.26, 0.29}, RGBA{0.33, 0.33, 0.35, 0.6});

const char* actionTitle(UIActivityViewController::Action action) {
    switch (action) {
    case UIActivityViewController::Action::copy: return "Copy";
    case UIActivityViewController::Action::copyPath: return "Copy Path";
    case UIActivityViewController::Action::openFolder: return "Open Folder";
    case UIActivityViewController::Action::cancel: return "Cancel";
    }
    // Reached only for a value outside the enum's cases.
    return "";
}

// Accessibility identifiers for the buttons, one per action.
const char* identifier(UIActivityViewController::Action action) {
    switch (action) {
    case UIActivityViewController::Action::copy: return "share.copy";
    case UIActivityViewController::Action::copyPath: return "share.copyPath";
    case UIActivityViewController::Action::openFolder: return "share.openFolder";
    case UIActivityViewController::Action::cancel: return "share.cancel";
    }
    return "";
}

// Starts with zero height; callers set the frame once its contents are laid in.
std::shared_ptr<UIView> card(double width) {
    auto view = std::make_shared<UIView>(CGRect(0, 0, width, 0));
    view->setBackgroundColor(cardColour);
    view->layer().cornerRadius = 14;
    view->setClipsToBounds(true);
    return view;
}

// Newlines go between items only, none at the end; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}
}  // namespace

UIActivityViewController::UIActivityViewController(std::vector<std::any> activityItems) : activityItems(std::move(activityItems)) {
    // The screen it was opened from stays beneath, dimmed.
    modalPresentationStyle = UIModalPresentationStyle::overFullScreen;
}

// Strings and non-file URLs both count as text, a URL as its absolute string; items of any other
// type are skipped.
std::vector<std::string> UIActivityViewController::texts() const {
    std::vector<std::string> found;
    for (const auto& item : activityItems) {
        if (auto text = std::any_cast<std::string>(&item)) found.push_back(*text);
        if (auto url = std::any_cast<URL>(&item); url && !url->isFileURL()) found.push_back(url->absoluteString());
    }
    return found;
}

std::vector<std::string> UIActivityViewController::filePaths() const {
    std::vector<std::string> found;
    for (const auto& item : activityItems)
        if (auto url = std::any_cast<URL>(&item); url && url->isFileURL()) found.push_back(url->path());
    return found;
}

// The order is Copy, then Copy Path and Open Folder, then Cancel last; with no usable items only
// Cancel is offered.
std::vector<UIActivityViewController::Action> UIActivityViewController::actions() const {
    std::vector<Action> offered;
    if (!texts().empty()) offered.push_back(Action::copy);
    if (!filePaths().empty()) {
        offered.push_back(Action::copyPath);
        offered.push_back(Action::openFolder);
    }
    offered.push_back(Action::cancel);
    return offered;
}

bool UIActivityViewController::perform(Action action) {
    // A second choice while the sheet goes away is no choice.
    if (isBeingDismissed()) return false;
    switch (action) {
    // Several texts are copied as one string, one per line.
    case Action::copy: UIPasteboard::general().string = joined(texts()); break;
    case Action::copyPath: UIPasteboard::general().string = joined(filePaths()); break;
    case Action::openFolder: {
        auto paths = filePaths();
        // Only the folder of the first path is opened; with no paths the sheet stays open and
        // false is returned.
        if (paths.empty()) return false;
        UIApplication::shared().urlOpener()->open(URL::fileURL(std::filesystem::path(paths.front()).parent_path().string()), {});
        break;
    }
    case Action::cancel: break;
    }
    // Cancel reports not completed; every other action reports completed.
    close(action != Action::cancel);
    return true;
}

void UIActivityViewController::close(bool completed) {
    // keepAlive holds the controller until the completion handler has run, even if dismissal drops
    // every other owner first.
    auto keepAlive = std::static_pointer_cast<UIActivityViewController>(shared_from_this());
    auto done = [keepAlive, completed] {
        if (keepAlive->completionWithItemsHandler) keepAlive->completionWithItemsHandler(completed);
    };
    // A sheet that was never presented runs the handler at once.
    if (!presentingViewController()) return done();
    dismiss(true, done);
}

void UIActivityViewController::loadView() {
    const auto screen = UIScreen::main().bounds();
    auto root = std::make_shared<UIView>(screen);
    root->accessibilityIdentifier = "shareSheet";
    // Handlers keep only a weak reference, since they are stored in views that the controller
    // itself owns.
    std::weak_ptr<UIActivityViewController> weakSelf = std::static_pointer_cast<UIActivityViewController>(shared_from_this());

    // A tap anywhere outside the cards cancels; a finger that moves there does not.
    auto backdrop = std::make_shared<UIView>(screen);
    backdrop->setBackgroundColor(UIColor::white(0, 0.4));
    backdrop->accessibilityIdentifier = "shareBackdrop";
    backdrop->autoresizingMask = UIViewAutoresizing(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto tapOutside = std::make_shared<UITapGestureRecognizer>();
    tapOutside->addHandler([weakSelf](UIGestureRecognizer& recognizer) {
        auto self = weakSelf.lock();
        if (self && recognizer.state() == UIGestureRecognizerState::ended) self->perform(Action::cancel);
    });
    backdrop->addGestureRecognizer(tapOutside);
    root->addSubview(backdrop);

    const double width = screen.size.width - 2 * margin;
    auto addButton = [&](UIView& to, double& y, Action action) {
        // The first button of a card, where y is still zero, gets no hairline above it; after the
        // items label, y is above zero, so one is drawn.
        if (y > 0) {
            auto hairline = std::make_shared<UIView>(CGRect(0, y, width, 0.5));
            hairline->setBackgroundColor(hairlineColour);
            to.addSubview(hairline);
        }
        auto button = std::make_shared<UIButton>(CGRect(0, y, width, buttonHeight));
        button->setTitle(std::string(actionTitle(action)));
        if (action == Action::cancel) button->titleLabel().font = UIFont::boldSystemFont(17);
        button->accessibilityIdentifier = identifier(action);
        button->addAction([weakSelf, action](UIControl&) {
            if (auto self = weakSelf.lock()) self->perform(action);
        }, UIControlEventTouchUpInside);
        to.addSubview(button);
        y += buttonHeight;
    };

    // What is shared, then what can be done with it.
    auto items = card(width);
    double y = 0;
    auto shown = texts();
    for (const auto& path : filePaths()) shown.push_back(path);
    if (!shown.empty()) {
        auto label = std::make_shared<UILabel>(CGRect(16, 14, width - 32, 20));
        label->setText(joined(shown));
        label->numberOfLines = 6;
        label->textAlignment = NSTextAlignment::center;
        label->font = UIFont::systemFont(13);
        label->textColor = UIColor(RGBA{0.43, 0.43, 0.45, 1}, RGBA{0.6, 0.6, 0.63, 1});
        label->accessibilityIdentifier = "shareItems";
        // At least 20 points, or the height the text needs within the card's width less 16 points
        // at each side.
        const double height = std::max(20.0, label->sizeThatFits(CGSize{width - 32, 0}).height);
        label->setFrame(CGRect(16, 14, width - 32, height));
        items->addSubview(label);
        // 14 points above the label and 14 below: a 40-point label puts the first button at y =
        // 68.
        y = height + 28;
    }
    for (auto action : actions())
        if (action != Action::cancel) addButton(*items, y, action);
    // The frames give only sizes; the constraints below place the cards.
    items->setFrame(CGRect(margin, 0, width, y));

    auto cancel = card(width);
    double cancelHeight = 0;
    addButton(*cancel, cancelHeight, Action::cancel);
    cancel->setFrame(CGRect(margin, 0, width, cancelHeight));

    root->addSubview(items);
    root->addSubview(cancel);
    // Each card spans its superview less margin at each side; cancel sits margin above the bottom,
    // and items sit above cancel with another margin between: with one 56-point Cancel button,
    // items' bottom constant is 72.
    for (const auto& view : {items, cancel}) {
        view->constrain(NSLayoutAttribute::leading, margin, LayoutAnchor::superview());
        view->constrain(NSLayoutAttribute::trailing, margin, LayoutAnchor::superview());
    }
    cancel->constrain(NSLayoutAttribute::bottom, margin);
    items->constrain(NSLayoutAttribute::bottom, 2 * margin + cancelHeight);

    // The back swipe leaves the sheet as it leaves a pushed screen.
    auto swipe = std::make_shared<UIScreenEdgePanGestureRecognizer>();
    swipe->addHandler([weakSelf](UIGestureRecognizer& recognizer) {
        auto self = weakSelf.lock();
        if (!self || recognizer.state() != UIGestureRecognizerState::ended) return;
        auto& pan = static_cast<UIPanGestureRecognizer&>(recognizer);
        bool rtl = self->view()->effectiveUserInterfaceLayoutDirection() == UIUserInterfaceLayoutDirection::rightToLeft;
        // Signs are flipped for right-to-left, so moving away from the starting edge is always
        // positive; a third of the view's width, 130 points on a 390-point view, or a flick at the
        // navigation controller's swipe-back speed cancels.
        double inward = rtl ? -pan.translation(nullptr).x : pan.translation(nullptr).x;
        double speed = rtl ? -pan.velocity(nullptr).x : pan.velocity(nullptr).x;
        if (inward >= self->view()->bounds().size.width / 3 || speed >= UINavigationController::swipeBackFlickVelocity)
            self->perform(Action::cancel);
    });
    root->addGestureRecognizer(swipe);
    setView(root);
}

// The edge is chosen here, on each appearance, from the view's layout direction at that time.
void UIActivityViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // The back swipe comes from the edge the reading starts at.
    for (const auto& recognizer : view()->gestureRecognizers())
        if (auto swipe = std::dynamic_pointer_cast<UIScreenEdgePanGestureRecognizer>(recognizer))
            swipe->edges = view()->effectiveUserInterfaceLayoutDirection() == UIUserInterfaceLayoutDirection::rightToLeft ? UIRectEdgeRight
                                                                                                                          : UIRectEdgeLeft;
}

void UIActivityViewController::describe(DumpFields& fields) const {
    UIViewController::describe(fields);
    std::string offered;
    // Lists the offered actions by title, for example [Copy|Cancel].
    for (auto action : actions()) offered += (offered.empty() ? "" : "|") + std::string(actionTitle(action));
    fields.emplace_back("actions", "[" + offered + "]");
}
