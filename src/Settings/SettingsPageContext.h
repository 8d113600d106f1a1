#pragma once

#include <memory>

#include "Settings/SettingsVCProtocol.h"
#include "Settings/TypeSettings.h"
#include "rx/Disposable.h"

// What every row action of one page build keeps: the build's dispose bag
// (request subscriptions of the actions live in it), the page and the screen
// that shows it, held weakly so a row never keeps its screen alive, and the
// app's navigation, which a reply may still need once the screen is gone.
struct SettingsPageContext {
    std::shared_ptr<rx::DisposeBag> disposeBag;
    TypeSettings type = TypeSettings::main;
    std::weak_ptr<SettingsVCProtocol> view;
    std::weak_ptr<RouterProtocol> router;
};
