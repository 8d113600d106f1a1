#include "API/Models/MainItem.h"

#include "API/Models/ModelCoding.h"

nlohmann::json MainItem::toJSON() const {
    auto json = nlohmann::json::object();
    ModelCoding::put(json, "faq_link", faq_link);
    ModelCoding::put(json, "terms_of_use_link", terms_of_use_link);
    ModelCoding::put(json, "privacy_policy_link", privacy_policy_link);
    ModelCoding::put(json, "device_token", device_token);
    ModelCoding::put(json, "user", user);
    ModelCoding::put(json, "language", language);
    ModelCoding::putList(json, "locations_list", locations_list);
    ModelCoding::putList(json, "banners", banners);
    ModelCoding::put(json, "settings", settings);
    return json;
}

MainItem MainItem::decode(const nlohmann::ordered_json& json, const std::string& path) {
    using Json = nlohmann::ordered_json;
    ModelCoding::requireObject(json, path);
    MainItem item;
    item.faq_link = ModelCoding::text(json, "faq_link", path);
    item.terms_of_use_link = ModelCoding::text(json, "terms_of_use_link", path);
    item.privacy_policy_link = ModelCoding::text(json, "privacy_policy_link", path);
    item.device_token = ModelCoding::text(json, "device_token", path);
    item.user = ModelCoding::nested(json, "user", path,
                                    [](const Json& value, const std::string& at) { return MainUser::decode(value, at); });
    item.language = ModelCoding::nested(
        json, "language", path, [](const Json& value, const std::string& at) { return Languege::decode(value, at); });
    item.locations_list = ModelCoding::list(
        json, "locations_list", path,
        [](const Json& value, const std::string& at) { return MainLocation::decode(value, at); });
    item.banners = ModelCoding::list(json, "banners", path,
                                     [](const Json& value, const std::string& at) { return BannerItem::decode(value, at); });
    item.settings = ModelCoding::nested(json, "settings", path, [](const Json& value, const std::string& at) {
        return SettingsMainItem::decode(value, at);
    });
    return item;
}
