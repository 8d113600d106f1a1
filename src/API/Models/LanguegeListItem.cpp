/*
 * Converts one language entry, a code and a display name, both optional text read strictly.
 */
#include "API/Models/LanguegeListItem.h"

#include "API/Models/ModelCoding.h"

void LanguegeListItem::encode(ModelCoding::Writer& out) const {
    out.beginObject();
    ModelCoding::put(out, "code", code);
    ModelCoding::put(out, "name", name);
    out.endObject();
}

std::shared_ptr<LanguegeListItem> LanguegeListItem::decode(const nlohmann::ordered_json& json, const std::string& path) {
    ModelCoding::requireObject(json, path);
    auto item = std::make_shared<LanguegeListItem>();
    item->code = ModelCoding::text(json, "code", path);
    item->name = ModelCoding::text(json, "name", path);
    return item;
}
