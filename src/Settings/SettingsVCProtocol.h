#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ViewController;
class UITableView;
class RouterProtocol;
class SettingsPresenterProtocol;
struct SettingsScreens;

// What the page side (the page factory and the row actions) uses of a settings screen.
class SettingsVCProtocol {
public:
    virtual ~SettingsVCProtocol() = default;
    // Rebuilds and redraws the page and sets the title.
    virtual void reloadPage() = 0;
    // The share sheet with these items.
    virtual void share(std::vector<std::any> items) = 0;
    // An alert with one text field holding text; "Save" hands its text to onSave.
    // maximumLength: the most characters the field takes (none: no limit).
    virtual void showEditAlert(const std::string& title, const std::string& text, std::optional<size_t> maximumLength,
                               std::function<void(const std::string&)> onSave) = 0;
    // Opens the cached start-up reply's FAQ link.
    virtual void openFAQ() = 0;
    // An action sheet of the proxy kinds; a choice hands "socks5" or "https" to onChoice.
    virtual void chooseProxyType(std::function<void(const std::string&)> onChoice) = 0;

    virtual std::shared_ptr<UITableView> pageTable() const = 0;
    virtual std::shared_ptr<SettingsPresenterProtocol> pagePresenter() const = 0;
    // The screen itself, for pushing, presenting, toasts, alerts and the progress overlay.
    virtual std::shared_ptr<ViewController> screen() = 0;
    virtual std::shared_ptr<RouterProtocol> navigation() const = 0;
    // Makers of the screens that live outside the settings pages.
    virtual std::shared_ptr<const SettingsScreens> otherScreens() const = 0;
};
