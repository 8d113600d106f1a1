#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ModelCoding {
class Writer;
}

#include "API/Models/BannerItem.h"
#include "API/Models/Languege.h"
#include "API/Models/MainLocation.h"
#include "API/Models/MainUser.h"
#include "API/Models/SettingsMainItem.h"

// The "load.main" reply as cached. A value whose parts are shared: a copy
// shares its user, language, banners and settings with the original.
struct MainItem {
    std::optional<std::string> faq_link;
    std::optional<std::string> terms_of_use_link;
    std::optional<std::string> privacy_policy_link;
    std::optional<std::string> device_token;
    std::shared_ptr<MainUser> user;
    std::shared_ptr<Languege> language;
    std::optional<std::vector<MainLocation>> locations_list;
    std::optional<std::vector<std::shared_ptr<BannerItem>>> banners;
    std::shared_ptr<SettingsMainItem> settings;

    void encode(ModelCoding::Writer& out) const;
    static MainItem decode(const nlohmann::ordered_json& json, const std::string& path = "");
};
