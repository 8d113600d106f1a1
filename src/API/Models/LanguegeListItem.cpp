#include "API/Models/LanguegeListItem.h"

#include "API/Models/ModelCoding.h"

nlohmann::json LanguegeListItem::toJSON() const {
    auto json = nlohmann::json::object();
    ModelCoding::put(json, "code", code);
    ModelCoding::put(json, "name", name);
    return json;
}

std::shared_ptr<LanguegeListItem> LanguegeListItem::decode(const nlohmann::ordered_json& json, const std::string& path) {
    ModelCoding::requireObject(json, path);
    auto item = std::make_shared<LanguegeListItem>();
    item->code = ModelCoding::text(json, "code", path);
    item->name = ModelCoding::text(json, "name", path);
    return item;
}
