#include "Main/MainVC.h"

MainVC::MainVC(const std::string& title) : ViewController(std::string("MainVC")) { setTitle(title); }
