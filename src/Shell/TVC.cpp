/*
 * Gives the screen the named "Background" colour once its view loads.
 */
#include "Shell/TVC.h"

void TVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::named("Background"));
}
