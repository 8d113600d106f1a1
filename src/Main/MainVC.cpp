#include "Main/MainVC.h"

#include "App/UIViewControllerExtension.h"

MainVC::MainVC(const std::string& title, std::shared_ptr<OpenVPNManager> vpnManager, std::weak_ptr<RouterProtocol> router)
    : ViewController(std::string("MainVC")), vpnManager(std::move(vpnManager)), router(std::move(router)) {
    setTitle(title);
}

void MainVC::viewDidLoad() {
    ViewController::viewDidLoad();
    bind();
}

void MainVC::bind() {
    std::weak_ptr<MainVC> weak = std::static_pointer_cast<MainVC>(shared_from_this());
    vpnManager->error.asObservable()
        .observeOnMain()
        .subscribe([weak](const std::string& text) {
            if (auto self = weak.lock()) showAlert(*self, text, std::nullopt);
        })
        .disposed(disposeBag);
}
