/*
 * Fills a title-and-switch row from its row model and turns each switch change into the row's
 * action. Under right-to-left the switch is forced into that direction, and with no row the title
 * is empty and the switch is off.
 */
#include "Settings/SettingsSwitchCell.h"

void SettingsSwitchCell::setUp() {
    auto control = switchControl.lock();
    if (control && rightToLeft()) control->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
    const auto* r = row();
    if (auto label = nameLabel.lock()) label->setText(r ? r->title : "");
    if (control) control->setOn(r && r->selected);
}

void SettingsSwitchCell::switchChanged(const NSObjectPtr&) { runAction(); }

void SettingsSwitchCell::declareConnections(Connections& c) {
    SettingsMainCell::declareConnections(c);
    c.outlet("nameLabel", nameLabel);
    c.outlet("switchControl", switchControl);
    c.action("switchChanged:", [this](const NSObjectPtr& sender) { switchChanged(sender); });
}
