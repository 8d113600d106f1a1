/*
 * Converts one location value, all five fields optional text. decode returns it by value so it can
 * sit directly in MainItem's vector.
 */
#include "API/Models/MainLocation.h"

#include "API/Models/ModelCoding.h"

void MainLocation::encode(ModelCoding::Writer& out) const {
    out.beginObject();
    ModelCoding::put(out, "id", id);
    ModelCoding::put(out, "country_code", country_code);
    ModelCoding::put(out, "city_code", city_code);
    ModelCoding::put(out, "icon_name", icon_name);
    ModelCoding::put(out, "type_location", type_location);
    out.endObject();
}

MainLocation MainLocation::decode(const nlohmann::ordered_json& json, const std::string& path) {
    ModelCoding::requireObject(json, path);
    MainLocation location;
    // Here the id is text; a numeric id in the reply throws a typeMismatch.
    location.id = ModelCoding::text(json, "id", path);
    location.country_code = ModelCoding::text(json, "country_code", path);
    location.city_code = ModelCoding::text(json, "city_code", path);
    location.icon_name = ModelCoding::text(json, "icon_name", path);
    location.type_location = ModelCoding::text(json, "type_location", path);
    return location;
}
