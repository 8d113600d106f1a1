// corvel-vpn: the app.
#include "App/Shell/ApplicationMain.h"

int main(int argc, char** argv) { return applicationMain(argc, argv); }
