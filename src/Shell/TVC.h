#pragma once

#include "uikit/UIViewController.h"

// A plain screen on the app background.
class TVC : public UIViewController {
public:
    using super = UIViewController;
    void viewDidLoad() override;
};
