#pragma once

// Makes the sign-in and account screens and the code row known to the layout
// files, with the settings the code row takes there.
void registerAuthUI();
