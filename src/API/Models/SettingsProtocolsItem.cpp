/*
 * Converts the protocol flags, two optional booleans read strictly and written only when present.
 */
#include "API/Models/SettingsProtocolsItem.h"

#include "API/Models/ModelCoding.h"

void SettingsProtocolsItem::encode(ModelCoding::Writer& out) const {
    out.beginObject();
    ModelCoding::put(out, "ovpn_tcp_x", ovpn_tcp_x);
    ModelCoding::put(out, "vless", vless);
    out.endObject();
}

std::shared_ptr<SettingsProtocolsItem> SettingsProtocolsItem::decode(const nlohmann::ordered_json& json,
                                                                     const std::string& path) {
    ModelCoding::requireObject(json, path);
    auto protocols = std::make_shared<SettingsProtocolsItem>();
    // A missing or null flag stays nullopt; any value that is not a boolean throws.
    protocols->ovpn_tcp_x = ModelCoding::boolean(json, "ovpn_tcp_x", path);
    protocols->vless = ModelCoding::boolean(json, "vless", path);
    return protocols;
}
