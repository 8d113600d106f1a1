#include "API/Models/MainLocation.h"

#include "API/Models/ModelCoding.h"

nlohmann::json MainLocation::toJSON() const {
    auto json = nlohmann::json::object();
    ModelCoding::put(json, "id", id);
    ModelCoding::put(json, "country_code", country_code);
    ModelCoding::put(json, "city_code", city_code);
    ModelCoding::put(json, "icon_name", icon_name);
    ModelCoding::put(json, "type_location", type_location);
    return json;
}

MainLocation MainLocation::decode(const nlohmann::ordered_json& json, const std::string& path) {
    ModelCoding::requireObject(json, path);
    MainLocation location;
    location.id = ModelCoding::text(json, "id", path);
    location.country_code = ModelCoding::text(json, "country_code", path);
    location.city_code = ModelCoding::text(json, "city_code", path);
    location.icon_name = ModelCoding::text(json, "icon_name", path);
    location.type_location = ModelCoding::text(json, "type_location", path);
    return location;
}
