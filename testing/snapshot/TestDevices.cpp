/*
 * Points the process's device info at one of the test phones and sets the main screen's insets,
 * resizing a window if one is given; reset restores both.
 */
#include "snapshot/TestDevices.h"

#include "foundation/Device.h"
#include "uikit/UIScreen.h"
#include "uikit/UIWindow.h"

void TestDevices::use(const TestDevice& device, UIWindow* window) {
    DeviceInfo info = Device::current();
    info.screenSize = Size{device.size.width, device.size.height};
    Device::setCurrent(info);
    UIScreen::main().setSafeAreaInsets(device.safeArea);
    if (!window) return;
    window->setFrame(CGRect(CGPoint{}, device.size));
    window->setSafeAreaInsets(std::nullopt);
}

void TestDevices::reset() {
    Device::reset();
    UIScreen::main().reset();
}
