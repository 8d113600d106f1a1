#pragma once

// Runs the app: the launch on the main loop, the control socket, a window on
// the desktop when windowed, then the loop until "quit", SIGINT/SIGTERM or
// the window's close. Returns the process's exit status.
int applicationMain(bool windowed);
