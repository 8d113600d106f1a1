/*
 * Converts the service switches: five optional strict booleans and a nested protocols model held
 * by shared pointer. encode writes each switch that is present and then the protocols object if
 * there is one; decode reads them in that same order.
 */
#include "API/Models/SettingsMainItem.h"

#include "API/Models/ModelCoding.h"

void SettingsMainItem::encode(ModelCoding::Writer& out) const {
    out.beginObject();
    ModelCoding::put(out, "social_button_active", social_button_active);
    ModelCoding::put(out, "social_no_change", social_no_change);
    ModelCoding::put(out, "need_update", need_update);
    ModelCoding::put(out, "need_update_force", need_update_force);
    ModelCoding::put(out, "show_request_review", show_request_review);
    ModelCoding::put(out, "protocols", protocols);
    out.endObject();
}

std::shared_ptr<SettingsMainItem> SettingsMainItem::decode(const nlohmann::ordered_json& json, const std::string& path) {
    ModelCoding::requireObject(json, path);
    auto settings = std::make_shared<SettingsMainItem>();
    // A switch sent as 0, 1 or "true" throws and fails the whole main reply, since the settings
    // decode inside it.
    settings->social_button_active = ModelCoding::boolean(json, "social_button_active", path);
    settings->social_no_change = ModelCoding::boolean(json, "social_no_change", path);
    settings->need_update = ModelCoding::boolean(json, "need_update", path);
    settings->need_update_force = ModelCoding::boolean(json, "need_update_force", path);
    settings->show_request_review = ModelCoding::boolean(json, "show_request_review", path);
    // An absent or null "protocols" leaves the pointer null, and encode then leaves the key out.
    settings->protocols = ModelCoding::nested(json, "protocols", path, [](const nlohmann::ordered_json& value, const std::string& at) {
        return SettingsProtocolsItem::decode(value, at);
    });
    return settings;
}
