/*
 * Registers the shared layout classes first, then a StatusVPNView factory that layout files can
 * name.
 */
#include "Main/MainUIRegistration.h"

#include "App/AppUIRegistration.h"
#include "Main/StatusVPNView.h"
#include "uikit/ClassRegistry.h"

void registerMainUI() {
    registerAppUI();
    ClassRegistry::shared().registerFactory("StatusVPNView", [] { return StatusVPNView::create(); });
}
