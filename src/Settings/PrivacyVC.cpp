/*
 * Shows the privacy statement from the app's own string table, with its link opened outside the
 * text view. The OK button records consent, dismisses the screen and then runs the complete
 * callback.
 */
#include "Settings/PrivacyVC.h"

#include "App/R.h"
#include "App/TextHelpers.h"
#include "Storage/UserDefaultsHelper.h"
#include "uikit/UINavigationController.h"

void PrivacyVC::viewDidLoad() {
    ViewController::viewDidLoad();
    const auto& resources = R::shared();
    // A missing string gives an empty title rather than a failure.
    if (auto label = titlePrivacylabel.lock()) label->setText(resources.localizable("privacy_title").value_or(""));

    auto text = htmlToAttributedString(resources.localizable("privacy_text").value_or(""));
    auto color = UIColor::named("SubText");
    // The font, size and colour replace whatever the HTML set on every run of text. Without the
    // named colour, the text keeps the colour the HTML gave it.
    text.updateAttributes([&color](TextAttributes& attributes) {
        if (color) attributes.foregroundColor = color->cgColor();
        attributes.fontName = "Roboto-Regular";
        attributes.fontSize = 16;
    });
    if (auto view = textPrivacyLabel.lock()) {
        // Read-only, so links stay tappable but the text cannot be edited.
        view->isEditable = false;
        view->setAttributedText(text);
        view->delegate = std::static_pointer_cast<PrivacyVC>(shared_from_this());
    }

    if (auto button = okButton.lock()) button->setTitle(resources.localizable("privacy_btn").value_or(""), UIControlStateNormal);
}

void PrivacyVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
}

void PrivacyVC::okTapped(const NSObjectPtr&) {
    UserDefaultsHelper::shared().setPrivacyShowed(true);
    auto self = std::static_pointer_cast<PrivacyVC>(shared_from_this());
    // The completion holds the screen strongly, so complete still runs after the dismissal has
    // released the screen.
    dismiss(true, [self] {
        if (self->complete) self->complete();
    });
}

bool PrivacyVC::shouldInteractWithURL(UITextView&, const std::string& url) {
    openUrl(url);
    // Returning false keeps the text view from opening the link itself; openUrl has already handed
    // it off.
    return false;
}

void PrivacyVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    c.outlet("titlePrivacylabel", titlePrivacylabel);
    c.outlet("textPrivacyLabel", textPrivacyLabel);
    c.outlet("okButton", okButton);
    c.action("okTapped:", [this](const NSObjectPtr& sender) { okTapped(sender); });
}
