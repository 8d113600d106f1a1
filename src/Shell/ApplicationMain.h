#pragma once

// Runs the app: the launch on the main loop, the control socket, then the
// loop until "quit" or SIGINT/SIGTERM. Returns the process's exit status.
int applicationMain(int argc, char** argv);
