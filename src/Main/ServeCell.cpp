#include "Main/ServeCell.h"

#include "App/UIViewExtension.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"

namespace {
// The flag frame's fill in rows other than the chosen one.
UIColor rowBackground() { return UIColor::named("backgroundControls").value_or(UIColor::white()); }
}  // namespace

void ServeCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    if (selectedBackgroundView) selectedBackgroundView->setBackgroundColor(UIColor::named("ServerStatusColor"));
    // The frame's size comes from its layout rules: resolve them for its height.
    layoutIfNeeded();
    if (auto frame = borderIconView.lock()) setBorder(*frame, UIColor::named("borderColor"), frame->bounds().size.height / 2, 1);
}

void ServeCell::configure() {
    if (!item) return;
    if (auto flag = flagIcon.lock()) flag->image = item->image;
    // A row without a city name (the automatic entry) centres its one name.
    if (auto label = citylabel.lock()) {
        label->setText(item->country);
        label->setHidden(item->country.empty());
    }
    if (auto label = nameCountryLabel.lock()) label->setText(item->city);
    auto& texts = LangManager::shared();
    if (auto label = labelStatus.lock()) {
        label->setText(texts.localized(item->fullSpeed ? "locations_unlimited_speed" : "locations_limited_speed"));
        if (auto colour = UIColor::named(item->fullSpeed ? "Green_82B45B" : "ServerStatusColor")) label->textColor = *colour;
    }
    const bool chosen = item->id == UserDefaultsHelper::shared().serverId();
    contentView()->setBackgroundColor(chosen ? UIColor::named("serverSelected") : UIColor::clear());
    if (auto frame = borderIconView.lock()) frame->setBackgroundColor(chosen ? UIColor::named("Background") : rowBackground());
}

void ServeCell::declareConnections(Connections& c) {
    UITableViewCell::declareConnections(c);
    c.outlet("nameCountryLabel", nameCountryLabel);
    c.outlet("citylabel", citylabel);
    c.outlet("flagIcon", flagIcon);
    c.outlet("borderIconView", borderIconView);
    c.outlet("labelStatus", labelStatus);
    c.outlet("serapatorLine", serapatorLine);
}
