#pragma once

#include <memory>
#include <string>

#include "App/BlueButton.h"
#include "App/BorderTextField.h"
#include "App/RouterProtocol.h"
#include "App/ViewController.h"
#include "Settings/SendRequestVM.h"
#include "uikit/DropDown.h"
#include "uikit/UIImageView.h"
#include "uikit/UILabel.h"
#include "uikit/UITextView.h"

// The support ticket form: a topic from the language pack's list, a contact
// e-mail, a message and the box that attaches the connection log. A ticket
// the service took opens the result screen above the form.
class SendRequestVC : public ViewController, public UITextViewDelegate, public UITextFieldDelegate {
public:
    using super = ViewController;

    // Loaded from nib "SendRequestVC"; title is the screen's title. Makes its
    // own model and topic list.
    explicit SendRequestVC(const std::string& title);

    std::weak_ptr<UITextView> textView;
    std::weak_ptr<UIImageView> checboxImageView;
    std::weak_ptr<UIImageView> chevronImageView;
    std::weak_ptr<BorderTextField> emailField;
    std::weak_ptr<BorderTextField> themeField;
    std::weak_ptr<UILabel> textTitleLabel;
    std::weak_ptr<UILabel> emailTitleLabel;
    std::weak_ptr<UILabel> themeTitleLabel;
    std::weak_ptr<UILabel> sendInfiLabel;
    std::weak_ptr<UILabel> textPlaceholder;
    std::weak_ptr<BlueButton> sendButton;
    const std::shared_ptr<DropDown> chooseDropDown;
    const std::shared_ptr<SendRequestVM> viewModel;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The topic list goes with the form.
    void viewWillDisappear(bool animated) override;
    virtual void setupUI();
    virtual void bind();

    void openThemePicker(const NSObjectPtr& sender);
    void selectTap(const NSObjectPtr& sender);
    void sendTap(const NSObjectPtr& sender);
    void emailChanged(const NSObjectPtr& sender);
    void textViewDidChange(UITextView& view) override;

protected:
    void declareConnections(Connections& c) override;

private:
    void setupDropDown();
    void colourRow(int index, UITableViewCell& cell) const;
    void themeChosen(int index, const std::string& name);
    void reloadTopics();
};
