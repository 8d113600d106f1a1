/*
 * Registers each settings cell class in the shared class registry under its own class name, so
 * that layout files naming those classes can create them.
 */
#include "Settings/SettingsRegistration.h"

#include "Settings/AuthButtonCell.h"
#include "Settings/SettingsRadioCell.h"
#include "Settings/SettingsSimpleCell.h"
#include "Settings/SettingsSubtitleSwitchCell.h"
#include "Settings/SettingsSwitchCell.h"
#include "Settings/SettingsWithSubtitileCell.h"
#include "uikit/ClassRegistry.h"

// Each string is the key the layouts refer to, so it must match the name used there exactly.
void registerSettingsCells() {
    auto& registry = ClassRegistry::shared();
    registry.registerClass<SettingsSwitchCell>("SettingsSwitchCell");
    registry.registerClass<SettingsSubtitleSwitchCell>("SettingsSubtitleSwitchCell");
    registry.registerClass<SettingsWithSubtitileCell>("SettingsWithSubtitileCell");
    registry.registerClass<SettingsSimpleCell>("SettingsSimpleCell");
    registry.registerClass<SettingsRadioCell>("SettingsRadioCell");
    registry.registerClass<AuthButtonCell>("AuthButtonCell");
}
