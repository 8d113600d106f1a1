#pragma once

#include <memory>
#include <vector>

#include "Settings/SettingsPresenterProtocol.h"
#include "Settings/SettingsVCProtocol.h"

// The model of one settings page: its kind, its sections (rebuilt by the
// screen on each appearance) and a weak way back to the screen.
class SettingsPresenter : public SettingsPresenterProtocol {
public:
    SettingsPresenter(TypeSettings type, std::vector<SettingsSectionModel> sections, std::weak_ptr<SettingsVCProtocol> managedView)
        : type_(type), sections_(std::move(sections)), managedView_(std::move(managedView)) {}

    TypeSettings type() const override { return type_; }
    const std::vector<SettingsSectionModel>& sections() const override { return sections_; }
    void setSections(std::vector<SettingsSectionModel> sections) override { sections_ = std::move(sections); }
    std::shared_ptr<SettingsVCProtocol> managedView() const override { return managedView_.lock(); }
    void setManagedView(std::weak_ptr<SettingsVCProtocol> view) override { managedView_ = std::move(view); }
    std::shared_ptr<const SettingsModelProtocol> model(const IndexPath& indexPath) const override;
    std::vector<IndexPath> authRowIndexPaths() const override;

private:
    TypeSettings type_;
    std::vector<SettingsSectionModel> sections_;
    std::weak_ptr<SettingsVCProtocol> managedView_;
};
