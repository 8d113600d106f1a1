/*
 * Converts a banner to and from JSON through ModelCoding. encode writes only the fields that are
 * present, in a fixed order. decode reads each key strictly and leaves a missing or null key
 * empty.
 */
#include "API/Models/BannerItem.h"

#include "API/Models/ModelCoding.h"

void BannerItem::encode(ModelCoding::Writer& out) const {
    out.beginObject();
    ModelCoding::put(out, "id", id);
    ModelCoding::put(out, "code", code);
    ModelCoding::put(out, "icon", icon);
    ModelCoding::put(out, "type", type);
    ModelCoding::put(out, "link", link);
    out.endObject();
}

std::shared_ptr<BannerItem> BannerItem::decode(const nlohmann::ordered_json& json, const std::string& path) {
    ModelCoding::requireObject(json, path);
    auto banner = std::make_shared<BannerItem>();
    // id must be a JSON integer or a float that is exactly whole; a string id throws and fails the
    // whole decode.
    banner->id = ModelCoding::wholeNumber(json, "id", path);
    banner->code = ModelCoding::text(json, "code", path);
    banner->icon = ModelCoding::text(json, "icon", path);
    banner->type = ModelCoding::text(json, "type", path);
    banner->link = ModelCoding::text(json, "link", path);
    return banner;
}
