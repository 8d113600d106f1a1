#pragma once

// Makes the settings cells known to layout files.
void registerSettingsCells();
