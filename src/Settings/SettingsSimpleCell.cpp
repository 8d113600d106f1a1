/*
 * Fills a chevron row's cell. In right-to-left layouts the chevron is mirrored, and the title and
 * icon come from the row. A missing row gives an empty title and no icon.
 */
#include "Settings/SettingsSimpleCell.h"

void SettingsSimpleCell::setUp() {
    if (rightToLeft()) mirrorChevron(shevron);
    const auto* r = row();
    if (auto label = mainTextLabel.lock()) label->setText(r ? r->title : "");
    applyIcon(iconImageView, imageWidth, leftSpace, r ? r->icon : std::nullopt);
}

void SettingsSimpleCell::declareConnections(Connections& c) {
    SettingsMainCell::declareConnections(c);
    c.outlet("shevron", shevron);
    c.outlet("mainTextLabel", mainTextLabel);
    c.outlet("iconImageView", iconImageView);
    c.outlet("imageWidth", imageWidth);
    c.outlet("leftSpace", leftSpace);
}
