#pragma once

// The app's shared layout classes plus the main screen's own views, so layout
// files can name them. Safe to call more than once.
void registerMainUI();
