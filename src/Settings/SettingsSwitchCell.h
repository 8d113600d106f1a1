#pragma once

#include "Settings/SettingsMainCell.h"
#include "uikit/UILabel.h"
#include "uikit/UISwitch.h"

// A title and a switch whose change runs the row's action.
class SettingsSwitchCell : public SettingsMainCell {
public:
    using super = SettingsMainCell;
    std::weak_ptr<UILabel> nameLabel;
    std::weak_ptr<UISwitch> switchControl;

    // The action of the switch; the row's action reads and changes the setting itself.
    virtual void switchChanged(const NSObjectPtr& sender);

protected:
    void setUp() override;
    void declareConnections(Connections& c) override;
};
