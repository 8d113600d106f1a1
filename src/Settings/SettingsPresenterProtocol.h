#pragma once

#include <memory>
#include <vector>

#include "Settings/SettingsSectionModel.h"
#include "Settings/TypeSettings.h"
#include "uikit/Geometry.h"

class SettingsVCProtocol;

// What a settings screen and the row actions use of a page model.
class SettingsPresenterProtocol {
public:
    virtual ~SettingsPresenterProtocol() = default;

    virtual TypeSettings type() const = 0;
    virtual const std::vector<SettingsSectionModel>& sections() const = 0;
    virtual void setSections(std::vector<SettingsSectionModel> sections) = 0;
    virtual std::shared_ptr<SettingsVCProtocol> managedView() const = 0;
    virtual void setManagedView(std::weak_ptr<SettingsVCProtocol> view) = 0;
    // The row at the index path, or none outside the page.
    virtual std::shared_ptr<const SettingsModelProtocol> model(const IndexPath& indexPath) const = 0;
    // The first and last proxy-authentication rows of the first section.
    virtual std::vector<IndexPath> authRowIndexPaths() const = 0;
};
