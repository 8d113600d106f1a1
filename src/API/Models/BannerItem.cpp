#include "API/Models/BannerItem.h"

#include "API/Models/ModelCoding.h"

nlohmann::json BannerItem::toJSON() const {
    auto json = nlohmann::json::object();
    ModelCoding::put(json, "id", id);
    ModelCoding::put(json, "code", code);
    ModelCoding::put(json, "icon", icon);
    ModelCoding::put(json, "type", type);
    ModelCoding::put(json, "link", link);
    return json;
}

std::shared_ptr<BannerItem> BannerItem::decode(const nlohmann::ordered_json& json, const std::string& path) {
    ModelCoding::requireObject(json, path);
    auto banner = std::make_shared<BannerItem>();
    banner->id = ModelCoding::wholeNumber(json, "id", path);
    banner->code = ModelCoding::text(json, "code", path);
    banner->icon = ModelCoding::text(json, "icon", path);
    banner->type = ModelCoding::text(json, "type", path);
    banner->link = ModelCoding::text(json, "link", path);
    return banner;
}
