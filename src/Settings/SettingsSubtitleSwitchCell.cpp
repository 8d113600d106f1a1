/*
 * Fills a switch row with its title, subtitle, switch state and icon. A flip of the switch reaches
 * the row's action through the switched: connection declared below.
 */
#include "Settings/SettingsSubtitleSwitchCell.h"

// Without a row the cell keeps what it showed.
void SettingsSubtitleSwitchCell::setUp() {
    auto control = switchControl.lock();
    // The switch is mirrored in right-to-left layouts even when there is no row.
    if (control && rightToLeft()) control->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
    const auto* r = row();
    if (!r) return;
    if (auto label = mainTextLabel.lock()) label->setText(r->title);
    if (auto label = subTextLabel.lock()) label->setText(r->subtitle);
    if (control) control->setOn(r->selected);
    applyIcon(iconImageView, imageWidth, leftSpace, r->icon);
}

// The sender is not used.
void SettingsSubtitleSwitchCell::switched(const NSObjectPtr&) { runAction(); }

void SettingsSubtitleSwitchCell::declareConnections(Connections& c) {
    SettingsMainCell::declareConnections(c);
    c.outlet("mainTextLabel", mainTextLabel);
    c.outlet("subTextLabel", subTextLabel);
    c.outlet("switchControl", switchControl);
    c.outlet("iconImageView", iconImageView);
    c.outlet("leftSpace", leftSpace);
    c.outlet("imageWidth", imageWidth);
    c.action("switched:", [this](const NSObjectPtr& sender) { switched(sender); });
}
