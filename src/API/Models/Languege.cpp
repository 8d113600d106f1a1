/*
 * Converts the language record. Its available_list is a JSON array, and each element is decoded as
 * a LanguegeListItem under a path such as "available_list[2]".
 */
#include "API/Models/Languege.h"

#include "API/Models/ModelCoding.h"

void Languege::encode(ModelCoding::Writer& out) const {
    out.beginObject();
    ModelCoding::put(out, "lang", lang);
    ModelCoding::put(out, "last_lang_ver", last_lang_ver);
    ModelCoding::putList(out, "available_list", available_list);
    out.endObject();
}

std::shared_ptr<Languege> Languege::decode(const nlohmann::ordered_json& json, const std::string& path) {
    ModelCoding::requireObject(json, path);
    auto language = std::make_shared<Languege>();
    language->lang = ModelCoding::text(json, "lang", path);
    language->last_lang_ver = ModelCoding::wholeNumber(json, "last_lang_ver", path);
    // A missing or null key leaves the list absent. A value that is not an array, or a null
    // element, throws and fails the enclosing model.
    language->available_list = ModelCoding::list(
        json, "available_list", path,
        [](const nlohmann::ordered_json& value, const std::string& at) { return LanguegeListItem::decode(value, at); });
    return language;
}
