// corvel-vpn: the app. Start-up wiring grows here as the shell lands.
#include <cstdio>

#include "App/BundleInfo.h"
#include "foundation/Bundle.h"
#include "foundation/StandardOutput.h"

int main() {
    StandardOutput::print(BundleInfo::displayName() + " " + BundleInfo::versionNumber());
    return 0;
}
