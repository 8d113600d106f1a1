/*
 * Runs the support ticket form: the screen holds the outlets and the topic drop-down, and
 * SendRequestVM holds the form's state and does the sending. viewDidLoad fills the texts, builds
 * the drop-down, then subscribes to the model's loading, toast, success and error streams. User
 * edits go to the model through emailChanged, textViewDidChange, selectTap and themeChosen, and
 * the model reports validation through the error streams that colour the borders. A successful
 * send pushes the result screen.
 */
#include "Settings/SendRequestVC.h"

#include "App/TextHelpers.h"
#include "App/UIViewControllerExtension.h"
#include "App/UIViewExtension.h"
#include "Settings/SendRequestResultVC.h"
#include "Settings/ThemeQuestionCell.h"
#include "Storage/LangManager.h"
#include "analytics/AnalyticsClient.h"
#include "uikit/UINavigationController.h"

SendRequestVC::SendRequestVC(const std::string& title)
    : ViewController("SendRequestVC"), chooseDropDown(std::make_shared<DropDown>()), viewModel(std::make_shared<SendRequestVM>()) {
    setTitle(title);
    hidesBottomBarWhenPushed = true;
}

void SendRequestVC::viewDidLoad() {
    ViewController::viewDidLoad();
    // The UI is set up before the bindings, so the first values the streams deliver land on
    // configured views.
    setupUI();
    bind();
    AnalyticsClient::shared().logEvent("send_ticket.open");
}

void SendRequestVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
}

void SendRequestVC::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Hides the topic list, which would otherwise stay over the next screen.
    chooseDropDown->hide();
}

void SendRequestVC::setupUI() {
    auto& texts = LangManager::shared();
    auto self = std::static_pointer_cast<SendRequestVC>(shared_from_this());
    if (auto view = textView.lock()) {
        view->textContainerInset = UIEdgeInsets{14, 16, 16, 16};
        view->delegate = std::static_pointer_cast<UITextViewDelegate>(self);
    }
    if (auto field = emailField.lock()) {
        field->keyboardType = UIKeyboardType::emailAddress;
        field->maximumLength = maximumEmailLength;
        field->placeholder = texts.localized("write_question_email_hint");
        // Starts from the e-mail the model read from the cached user settings; it is empty when
        // none was stored.
        field->setText(viewModel->email);
    }
    hidesBottomBarWhenPushed = true;
    if (auto field = themeField.lock()) {
        field->delegate = std::static_pointer_cast<UITextFieldDelegate>(self);
        // The hint is put in as the field's text, not as a placeholder, and themeChosen replaces
        // it with the topic name.
        field->setText(texts.localized("write_question_theme_hint"));
    }
    if (auto label = textPlaceholder.lock()) label->setText(texts.localized("write_question_message_hint"));
    if (auto label = themeTitleLabel.lock()) label->setText(texts.localized("write_question_theme_text"));
    if (auto label = emailTitleLabel.lock()) label->setText(texts.localized("write_question_email_text"));
    if (auto label = textTitleLabel.lock()) label->setText(texts.localized("write_question_message_text"));
    if (auto button = sendButton.lock()) button->setTitle(texts.localized("write_question_btn_send"), UIControlStateNormal);
    if (auto label = sendInfiLabel.lock()) label->setText(texts.localized("write_question_tech_info"));
    setupDropDown();
}

void SendRequestVC::setupDropDown() {
    auto& list = *chooseDropDown;
    std::weak_ptr<SendRequestVC> weak = std::static_pointer_cast<SendRequestVC>(shared_from_this());
    list.cellNib = "ThemeQuestionCell";
    // Both callbacks capture the screen weakly, since the drop-down it owns would otherwise keep
    // it alive.
    list.customCellConfiguration = [weak](int index, const std::string&, UITableViewCell& cell) {
        if (auto self = weak.lock()) self->colourRow(index, cell);
    };
    list.selectionAction = [weak](int index, const std::string& name) {
        if (auto self = weak.lock()) self->themeChosen(index, name);
    };
    list.cancelAction = [] {};
    // The list opens attached to the topic field.
    list.anchorView = themeField;
    const auto mainText = UIColor::named("MainText").value_or(UIColor::label());
    list.textColor = mainText;
    list.selectedTextColor = mainText;
    list.setCornerRadius(8);
    list.shadowColor = UIColor::clear();
    list.shadowOpacity = 0;
    list.textFont = UIFont::named("Roboto-Regular", 17).value_or(UIFont::systemFont(17));
    // Every list of the app looks like this one.
    auto& look = DropDown::appearance();
    look.rowHeight = 48;
    // A missing named colour keeps the current appearance value.
    look.backgroundColor = UIColor::named("Background").value_or(look.backgroundColor);
    look.selectionBackgroundColor = UIColor::named("rowBackgroundSelected").value_or(look.selectionBackgroundColor);
    look.cornerRadius = 8;
    list.applyAppearance();
    // Fills the list with the model's topic names in their current order.
    reloadTopics();
}

void SendRequestVC::reloadTopics() {
    std::vector<std::string> names;
    for (const auto& theme : viewModel->themes) names.push_back(theme.name);
    chooseDropDown->setDataSource(std::move(names));
}

void SendRequestVC::colourRow(int index, UITableViewCell& cell) const {
    auto row = dynamic_cast<ThemeQuestionCell*>(&cell);
    // Rows of any other cell type are left as the drop-down made them.
    if (!row) return;
    // With no topic chosen, the comparison is false for every row, so no row is marked.
    const bool chosen = viewModel->selectedIndexTheme == index;
    if (auto mark = row->chevronImageView.lock()) mark->setHidden(!chosen);
    if (auto background = row->viewForColor.lock())
        background->setBackgroundColor(UIColor::named(chosen ? "rowBackgroundSelected" : "Background"));
}

void SendRequestVC::themeChosen(int index, const std::string& name) {
    if (auto field = themeField.lock()) field->setText(name);
    // The model moves the chosen topic to the front. For example, choosing index 2 of A, B, C
    // gives C, A, B with the selection at 0, so the list is reloaded below to match.
    viewModel->selectTheme(index);
    // Ends any editing, which dismisses the keyboard.
    view()->endEditing(true);
    if (auto chevron = chevronImageView.lock()) chevron->setHidden(false);
    reloadTopics();
}

void SendRequestVC::bind() {
    std::weak_ptr<SendRequestVC> weak = std::static_pointer_cast<SendRequestVC>(shared_from_this());
    auto& model = *viewModel;
    // Every stream is observed on the main queue and holds the screen weakly. These subscriptions
    // end with the screen's dispose bag.
    model.loading.asObservable().observeOnMain().subscribe([weak](bool on) {
        if (auto self = weak.lock()) self->setLoading(on);
    }).disposed(disposeBag);
    model.toast.asObservable().observeOnMain().subscribe([weak](const std::string& text) {
        if (auto self = weak.lock()) self->showToast(text);
    }).disposed(disposeBag);
    model.success.asObservable().observeOnMain().subscribe([weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        // A successful send pushes the result screen above the form, so the form stays beneath it
        // in the stack.
        auto result = std::make_shared<SendRequestResultVC>(LangManager::shared().localized("write_question_title"));
        if (auto navigation = self->navigationController()) navigation->pushViewController(result, true);
    }).disposed(disposeBag);
    model.errorTheme.asObservable().observeOnMain().subscribe([weak](bool error) {
        if (auto self = weak.lock())
            if (auto field = self->themeField.lock()) field->updateBorder(error);
    }).disposed(disposeBag);
    model.errorEmail.asObservable().observeOnMain().subscribe([weak](bool error) {
        if (auto self = weak.lock())
            if (auto field = self->emailField.lock()) field->updateBorder(error);
    }).disposed(disposeBag);
    model.errorText.asObservable().observeOnMain().subscribe([weak](bool error) {
        // The text view is not a BorderTextField, so its border is drawn directly, with the same
        // colour rule the fields use.
        if (auto self = weak.lock())
            if (auto view = self->textView.lock()) setBorder(*view, BorderTextField::borderColor(error), 8, 1);
    }).disposed(disposeBag);
    model.error.asObservable().observeOnMain().subscribe([weak](const std::string& text) {
        if (auto self = weak.lock()) showAlert(*self, text, std::nullopt);
    }).disposed(model.disposeBag);
}

void SendRequestVC::openThemePicker(const NSObjectPtr&) {
    // Clears a shown topic error as soon as the list is opened.
    viewModel->themeListOpened();
    setBorder(*chooseDropDown->listView(), UIColor::named("borderColor"), 8, 1);
    chooseDropDown->show();
}

void SendRequestVC::selectTap(const NSObjectPtr&) {
    // The box flips the model's flag, and the image follows it. The flag decides whether the log
    // is attached when sending.
    viewModel->techInfo = !viewModel->techInfo;
    if (auto box = checboxImageView.lock()) box->image = UIImage::named(viewModel->techInfo ? "checkboxSelected" : "checkboxUnselected");
}

void SendRequestVC::sendTap(const NSObjectPtr&) { viewModel->sendTapped(); }

void SendRequestVC::emailChanged(const NSObjectPtr& sender) {
    auto field = std::dynamic_pointer_cast<UITextField>(sender);
    // A sender that is not a text field clears the stored e-mail.
    viewModel->emailChanged(field ? field->text() : "");
}

void SendRequestVC::textViewDidChange(UITextView& view) {
    // The placeholder shows only while the message is empty.
    if (auto placeholder = textPlaceholder.lock()) placeholder->setHidden(!view.text().empty());
    viewModel->textChanged(view.text());
}

void SendRequestVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    c.outlet("textView", textView);
    c.outlet("checboxImageView", checboxImageView);
    c.outlet("chevronImageView", chevronImageView);
    c.outlet("emailField", emailField);
    c.outlet("themeField", themeField);
    c.outlet("textTitleLabel", textTitleLabel);
    c.outlet("emailTitleLabel", emailTitleLabel);
    c.outlet("themeTitleLabel", themeTitleLabel);
    c.outlet("sendInfiLabel", sendInfiLabel);
    c.outlet("textPlaceholder", textPlaceholder);
    c.outlet("sendButton", sendButton);
    c.action("openThemePicker:", [this](const NSObjectPtr& sender) { openThemePicker(sender); });
    c.action("selectTap:", [this](const NSObjectPtr& sender) { selectTap(sender); });
    c.action("sendTap:", [this](const NSObjectPtr& sender) { sendTap(sender); });
    c.action("emailChanged:", [this](const NSObjectPtr& sender) { emailChanged(sender); });
}
