#include "uikit/UIAlertController.h"

#include <algorithm>

#include "uikit/UIButton.h"
#include "uikit/UILabel.h"
#include "uikit/UIScreen.h"

namespace {
constexpr double fieldHeight = 28;
}  // namespace

UIAlertController::UIAlertController(std::optional<std::string> title, std::optional<std::string> message, UIAlertControllerStyle style)
    : message(std::move(message)), style_(style) {
    setTitle(std::move(title));
    modalPresentationStyle = UIModalPresentationStyle::overFullScreen;
}

void UIAlertController::addTextField(const std::function<void(UITextField&)>& configure) {
    // A framed box on the card, as on the phone, so an empty field shows where to type.
    auto field = std::make_shared<UITextField>(CGRect(0, 0, 238, fieldHeight));
    field->borderStyle = UITextBorderStyle::roundedRect;
    field->font = UIFont::systemFont(14);
    field->setBackgroundColor(UIColor(RGBA{1, 1, 1, 1}, RGBA{0.11, 0.11, 0.12, 1}));
    field->layer().cornerRadius = 5;
    if (configure) configure(*field);
    textFields_.push_back(field);
}

void UIAlertController::loadView() {
    // A card with the texts, the fields and one button per action over the
    // dimmed screen, each button under a hairline as on the phone.
    auto root = std::make_shared<UIView>(UIScreen::main().bounds());
    root->setBackgroundColor(UIColor::white(0, 0.4));
    auto card = std::make_shared<UIView>(CGRect(60, 300, 270, 0));
    card->setBackgroundColor(UIColor(RGBA{0.97, 0.97, 0.97, 1}, RGBA{0.17, 0.17, 0.18, 1}));
    card->layer().cornerRadius = 14;
    card->setClipsToBounds(true);
    double y = 16;
    auto addLabel = [&](const std::optional<std::string>& text, bool bold) {
        if (!text || text->empty()) return;
        auto label = std::make_shared<UILabel>(CGRect(16, y, 238, 22));
        label->setText(*text);
        label->numberOfLines = 0;
        label->textAlignment = NSTextAlignment::center;
        label->font = bold ? UIFont::boldSystemFont(17) : UIFont::systemFont(13);
        // A long message wraps and the card grows with it.
        const double height = std::max(22.0, label->sizeThatFits(CGSize{238, 0}).height);
        label->setFrame(CGRect(16, y, 238, height));
        card->addSubview(label);
        y += height + 4;
    };
    addLabel(title(), true);
    addLabel(message, false);
    for (auto& field : textFields_) {
        field->setFrame(CGRect(16, y + 4, 238, fieldHeight));
        card->addSubview(field);
        y += fieldHeight + 8;
    }
    std::weak_ptr<UIAlertController> weakSelf = std::static_pointer_cast<UIAlertController>(shared_from_this());
    if (!actions_.empty()) y += 8;
    for (size_t i = 0; i < actions_.size(); ++i) {
        auto hairline = std::make_shared<UIView>(CGRect(0, y, 270, 0.5));
        hairline->setBackgroundColor(UIColor(RGBA{0.24, 0.24, 0.26, 0.29}, RGBA{0.33, 0.33, 0.35, 0.6}));
        card->addSubview(hairline);
        auto button = std::make_shared<UIButton>(CGRect(0, y, 270, 44));
        button->setTitle(actions_[i]->title);
        // A destructive action reads red and the cancel action bold, as on the phone.
        if (actions_[i]->style == UIAlertActionStyle::destructive) button->setTitleColor(UIColor::rgba(1, 59 / 255.0, 48 / 255.0));
        if (actions_[i]->style == UIAlertActionStyle::cancel) button->titleLabel().font = UIFont::boldSystemFont(17);
        // Drivers find a button by its title, as a person does.
        button->accessibilityIdentifier = "alert." + actions_[i]->title.value_or("");
        button->addAction([weakSelf, i](UIControl&) {
            if (auto self = weakSelf.lock()) self->tapAction(i);
        }, UIControlEventTouchUpInside);
        card->addSubview(button);
        y += 44;
    }
    card->setFrame(CGRect(0, 0, 270, y));
    root->addSubview(card);
    card->constrain(NSLayoutAttribute::centerX, 0, LayoutAnchor::superview());
    card->constrain(NSLayoutAttribute::centerY, 0, LayoutAnchor::superview());
    setView(root);
}

void UIAlertController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    for (const auto& field : textFields_)
        if (field->becomeFirstResponder()) break;
}

void UIAlertController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    for (const auto& field : textFields_) field->resignFirstResponder();
}

bool UIAlertController::tapAction(size_t index) {
    if (index >= actions_.size() || !actions_[index]->isEnabled) return false;
    // A second tap while the sheet goes away is not a second choice.
    if (isBeingDismissed()) return false;
    auto keepAlive = std::static_pointer_cast<UIAlertController>(shared_from_this());
    auto action = actions_[index];
    auto run = [keepAlive, action] {
        if (action->handler) action->handler(*action);
    };
    // The handler runs once the alert is gone, so it may present the next screen.
    if (!presentingViewController()) {
        run();
        return true;
    }
    dismiss(true, run);
    return true;
}

bool UIAlertController::tapAction(const std::string& title) {
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i]->title == title) return tapAction(i);
    return false;
}

void UIAlertController::describe(DumpFields& fields) const {
    UIViewController::describe(fields);
    fields.emplace_back("style", style_ == UIAlertControllerStyle::alert ? "alert" : "actionSheet");
    if (message) fields.emplace_back("message", "\"" + *message + "\"");
    std::string buttons;
    for (auto& a : actions_) buttons += (buttons.empty() ? "" : "|") + a->title.value_or("");
    fields.emplace_back("actions", "[" + buttons + "]");
}
