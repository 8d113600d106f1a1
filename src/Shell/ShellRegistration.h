#pragma once

// Makes the app's screens and views known to the layout files (on top of
// registerAppUI). Call once at start, and in tests, before loading layouts.
void registerShellUI();

// Lets the renderer draw the app's animation views at their current frame.
// Safe to call more than once.
void registerShellRendering();
