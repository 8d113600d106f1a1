/*
 * Converts the whole cached main reply. The scalar links are read as text. The user, language and
 * settings are nested models held by shared pointer, locations are values in a vector, and banners
 * are shared pointers in a vector. Error paths grow as the decoder descends, for example
 * "settings.protocols.vless".
 */
#include "API/Models/MainItem.h"

#include "API/Models/ModelCoding.h"

void MainItem::encode(ModelCoding::Writer& out) const {
    out.beginObject();
    ModelCoding::put(out, "faq_link", faq_link);
    ModelCoding::put(out, "terms_of_use_link", terms_of_use_link);
    ModelCoding::put(out, "privacy_policy_link", privacy_policy_link);
    ModelCoding::put(out, "device_token", device_token);
    ModelCoding::put(out, "user", user);
    ModelCoding::put(out, "language", language);
    ModelCoding::putList(out, "locations_list", locations_list);
    ModelCoding::putList(out, "banners", banners);
    ModelCoding::put(out, "settings", settings);
    out.endObject();
}

MainItem MainItem::decode(const nlohmann::ordered_json& json, const std::string& path) {
    using Json = nlohmann::ordered_json;
    ModelCoding::requireObject(json, path);
    MainItem item;
    item.faq_link = ModelCoding::text(json, "faq_link", path);
    item.terms_of_use_link = ModelCoding::text(json, "terms_of_use_link", path);
    item.privacy_policy_link = ModelCoding::text(json, "privacy_policy_link", path);
    item.device_token = ModelCoding::text(json, "device_token", path);
    // nested passes the path "user" down, so an error reads "user.email"; an absent or null user
    // leaves the pointer null.
    item.user = ModelCoding::nested(json, "user", path,
                                    [](const Json& value, const std::string& at) { return MainUser::decode(value, at); });
    item.language = ModelCoding::nested(
        json, "language", path, [](const Json& value, const std::string& at) { return Languege::decode(value, at); });
    // Locations are copied by value, so copying a MainItem copies the whole list, while the shared
    // parts are only referenced.
    item.locations_list = ModelCoding::list(
        json, "locations_list", path,
        [](const Json& value, const std::string& at) { return MainLocation::decode(value, at); });
    item.banners = ModelCoding::list(json, "banners", path,
                                     [](const Json& value, const std::string& at) { return BannerItem::decode(value, at); });
    // The settings decoder itself decodes the nested protocols under "settings.protocols".
    item.settings = ModelCoding::nested(json, "settings", path, [](const Json& value, const std::string& at) {
        return SettingsMainItem::decode(value, at);
    });
    return item;
}
