/*
 * Fills a radio row's cell from its row model: the mark shows on or off as selected says, the
 * label takes the title, and the colour sample comes from the row's additional value. Without a
 * row the cell is left unchanged.
 */
#include "Settings/SettingsRadioCell.h"

void SettingsRadioCell::setUp() {
    const auto* r = row();
    if (!r) return;
    if (auto radio = radioImageView.lock()) radio->image = UIImage::named(r->selected ? "radioOn" : "radioOff");
    if (auto label = nameLabel.lock()) label->setText(r->title);
    applyIcon(colorImageView, imageConst, leftSpaceConst, r->additional, false);
}

void SettingsRadioCell::declareConnections(Connections& c) {
    SettingsMainCell::declareConnections(c);
    c.outlet("leftSpaceConst", leftSpaceConst);
    c.outlet("nameLabel", nameLabel);
    c.outlet("colorImageView", colorImageView);
    c.outlet("radioImageView", radioImageView);
    c.outlet("imageConst", imageConst);
}
