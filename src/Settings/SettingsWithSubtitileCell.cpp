/*
 * Fills an icon, title and subtitle row from its row model. The chevron is mirrored under
 * right-to-left even when there is no row, while the labels and icon are left as loaded if the row
 * is missing.
 */
#include "Settings/SettingsWithSubtitileCell.h"

void SettingsWithSubtitileCell::setUp() {
    if (rightToLeft()) mirrorChevron(shevron);
    const auto* r = row();
    if (!r) return;
    if (auto label = mainTextLabel.lock()) label->setText(r->title);
    if (auto label = subTextLabel.lock()) label->setText(r->subtitle);
    applyIcon(iconImageView, imageWidth, leftSpace, r->icon);
}

void SettingsWithSubtitileCell::declareConnections(Connections& c) {
    SettingsMainCell::declareConnections(c);
    c.outlet("shevron", shevron);
    c.outlet("mainTextLabel", mainTextLabel);
    c.outlet("subTextLabel", subTextLabel);
    c.outlet("iconImageView", iconImageView);
    c.outlet("leftSpace", leftSpace);
    c.outlet("imageWidth", imageWidth);
}
