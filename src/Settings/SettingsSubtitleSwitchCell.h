#pragma once

#include "Settings/SettingsMainCell.h"
#include "uikit/UILabel.h"
#include "uikit/UISwitch.h"

// An icon, a title, a subtitle and a switch whose change runs the row's action.
class SettingsSubtitleSwitchCell : public SettingsMainCell {
public:
    using super = SettingsMainCell;
    std::weak_ptr<UILabel> mainTextLabel;
    std::weak_ptr<UILabel> subTextLabel;
    std::weak_ptr<UISwitch> switchControl;
    std::weak_ptr<UIImageView> iconImageView;
    std::weak_ptr<NSLayoutConstraint> leftSpace;
    std::weak_ptr<NSLayoutConstraint> imageWidth;

    void switched(const NSObjectPtr& sender);

protected:
    void setUp() override;
    void declareConnections(Connections& c) override;
};
